/*
 * Splits and writes back the text of description lines. SplitDescriptionLine moves a single index
 * from left to right: first the keyword, then one key=value field after another, with ReadQuoted
 * handling quoted values. ParseDescriptionInteger checks a value's text against bounds.
 * QuoteDescriptionValue produces text that SplitDescriptionLine reads back as the same value.
 */
#include "sim/description_line.h"

namespace odflash::sim {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '=' counts as a bare character, so it may appear in values; the keyword and key loops stop at it
// separately.
bool IsBareChar(char c) { return !IsSpace(c) && c != '"' && c != '#'; }

// Reads a quoted value starting at line[*pos] == '"'; leaves *pos after the
// closing quote.
bool ReadQuoted(const std::string& line, size_t* pos, std::string* value, std::string* error) {
  // Scanning starts just past the opening quote.
  size_t i = *pos + 1;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      value->push_back(c);
      ++i;
      continue;
    }
    // A backslash as the very last character falls out of the loop and is reported as a missing
    // closing quote.
    if (i + 1 >= line.size()) break;
    const char e = line[i + 1];
    if (e == '\\' || e == '"') {
      value->push_back(e);
      i += 2;
    } else if (e == 'x' && i + 3 < line.size() && HexDigit(line[i + 2]) >= 0 && HexDigit(line[i + 3]) >= 0) {
      value->push_back(static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3])));
      i += 4;
    } else {
      *error = "bad escape in quoted value (use \\\\, \\\" or \\xHH)";
      return false;
    }
  }
  *error = "quoted value has no closing quote";
  return false;
}

}  // namespace

bool SplitDescriptionLine(const std::string& line, DescriptionLine* out, std::string* error) {
  *out = DescriptionLine();
  size_t i = 0;
  const size_t n = line.size();
  auto skip_spaces = [&] {
    while (i < n && IsSpace(line[i])) ++i;
  };

  skip_spaces();
  // A blank or comment-only line succeeds with an empty keyword and no fields.
  if (i == n || line[i] == '#') return true;
  while (i < n && IsBareChar(line[i]) && line[i] != '=') out->keyword.push_back(line[i++]);
  // The keyword must be followed by a space, a '#' or the end of the line, so "drive=1" and
  // "drive\"x" are both refused.
  if (out->keyword.empty() || (i < n && !IsSpace(line[i]) && line[i] != '#')) {
    *error = "a line starts with a keyword";
    return false;
  }

  for (;;) {
    skip_spaces();
    if (i == n || line[i] == '#') return true;
    DescriptionField field;
    while (i < n && IsBareChar(line[i]) && line[i] != '=') field.key.push_back(line[i++]);
    // The '=' must follow the key directly: "key =1" fails with "at 'key'".
    if (field.key.empty() || i == n || line[i] != '=') {
      *error = "expected key=value";
      if (!field.key.empty()) *error += " at '" + field.key + "'";
      return false;
    }
    ++i;  // '='
    if (i < n && line[i] == '"') {
      if (!ReadQuoted(line, &i, &field.value, error)) return false;
      // Text glued to a closing quote, as in a="x"y, is refused.
      if (i < n && !IsSpace(line[i]) && line[i] != '#') {
        *error = "space expected after the quoted value of " + field.key;
        return false;
      }
    } else {
      while (i < n && IsBareChar(line[i])) field.value.push_back(line[i++]);
      if (field.value.empty()) {
        *error = field.key + " has no value";
        return false;
      }
      // A quote inside a bare value, as in a=b"c", is refused.
      if (i < n && line[i] == '"') {
        *error = "stray quote in the value of " + field.key;
        return false;
      }
    }
    out->fields.push_back(field);
  }
}

bool ParseDescriptionInteger(const std::string& text, int64_t min, int64_t max, int64_t* value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  int base = 10;
  // The hexadecimal prefix comes after the sign, so "-0x10" is -16; "0x", "-" and "" all end with
  // nothing left to read and are refused.
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  // Magnitudes beyond 2^40 are refused long before they could overflow.
  constexpr uint64_t kLimit = uint64_t{1} << 40;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // The check runs after every digit, and 2^40 fits in int64_t, so both the multiplication and
    // the later negation stay in range.
    if (magnitude > kLimit) return false;
  }
  const int64_t result = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  // The sign is applied before the range check, so min may be negative, as with times=-1.
  if (result < min || result > max) return false;
  *value = result;
  return true;
}

std::string QuoteDescriptionValue(const std::string& value) {
  // An empty value is never bare, because the grammar has no empty bare value; it is written as
  // "".
  bool bare = !value.empty();
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Backslashes and non-printable bytes also force quoting, so a value such as "a b" or one
    // holding a tab comes back quoted.
    if (!IsBareChar(c) || c == '\\' || u < 0x20 || u >= 0x7F) bare = false;
  }
  if (bare) return value;
  static const char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (u < 0x20 || u >= 0x7F) {
      quoted += "\\x";
      quoted += kHex[u >> 4];
      quoted += kHex[u & 15];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace odflash::sim
