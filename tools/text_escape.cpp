/*
 * Both functions read each byte as unsigned char, so bytes above 0x7F print as two hex digits and
 * are never sign-extended. The output is unambiguous: in QuotedText a literal quote or backslash
 * always gets a backslash, so a \x in the output can only come from an escaped byte.
 */
#include "tools/text_escape.h"

#include <cstdio>

namespace odflash::pack {

namespace {

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

void AppendFormatted(std::string* out, const char* format, unsigned value) {
  // Large enough for the longest piece, "\xNN", plus its terminating NUL.
  char piece[8];
  std::snprintf(piece, sizeof(piece), format, value);
  *out += piece;
}

}  // namespace

std::string QuotedText(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (IsPrintableAscii(c)) {
      out += static_cast<char>(c);
    } else {
      AppendFormatted(&out, "\\x%02x", c);
    }
  }
  return out + "\"";
}

std::string HexBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) AppendFormatted(&out, "%02x", c);
  return out;
}

}  // namespace odflash::pack
