// One line of a drive description file, split into its keyword and its
// key=value fields. The line grammar:
//   line   := blank | '#' comment | keyword (spaces field)* [spaces '#' comment]
//   field  := key '=' value
//   value  := bare | '"' (char | '\\' | '\"' | '\xHH')* '"'
// A bare value runs to the next space and may not contain '"' or '#'. A
// quoted value may hold any byte, NUL included, through \xHH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace odflash::sim {

struct DescriptionField {
  std::string key;
  std::string value;
};

struct DescriptionLine {
  std::string keyword;  // empty for a blank or comment line
  std::vector<DescriptionField> fields;
};

// False, with *error saying what is wrong (without the line number), when
// the line breaks the grammar.
bool SplitDescriptionLine(const std::string& line, DescriptionLine* out, std::string* error);

// A decimal or 0x-hexadecimal integer with an optional leading '-', the
// whole text and nothing else, within [min, max].
bool ParseDescriptionInteger(const std::string& text, int64_t min, int64_t max, int64_t* value);

// The value written back in the line grammar: bare when it can be, quoted
// with escapes otherwise.
std::string QuoteDescriptionValue(const std::string& value);

}  // namespace odflash::sim
