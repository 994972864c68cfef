// The UI robot's command language, the part that needs no windows: a
// command line is split into words (double quotes group words, with C
// escapes \n \r \t \\ \" \xNN inside them), a script is a list of command
// lines ('#' starts a comment line), and texts the robot prints are quoted
// and escaped the same way, so that a printed text can be pasted back into
// a script.
#pragma once

#include <string>
#include <vector>

namespace odflash {
namespace robot {

struct ParsedLine {
  bool ok = true;
  std::string error;               // when !ok
  std::vector<std::string> words;  // empty for a blank or comment line
};

ParsedLine SplitCommandLine(const std::string& line);

// Resolves the escapes of `text` (the inside of a quoted word). False, with
// `error` set, on a bad escape.
bool Unescape(const std::string& text, std::string* out, std::string* error);

// "text" with every quote, backslash and control character escaped.
std::string Quote(const std::string& text);

// Whole-number and decimal arguments; false when `word` is not one.
bool ParseInt(const std::string& word, long* value);
// Hexadecimal without a prefix ("00C80000"), the full 32 bits.
bool ParseHex(const std::string& word, unsigned long* value);
bool ParseSeconds(const std::string& word, double* seconds);
// "RRGGBB" (hexadecimal) -> red, green, blue.
bool ParseColour(const std::string& word, int* red, int* green, int* blue);

}  // namespace robot
}  // namespace odflash
