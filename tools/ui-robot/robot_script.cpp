/*
 * Turns robot script lines into words, and texts back into script syntax. SplitCommandLine skips
 * leading blanks, drops comment lines and passes the raw inside of each quoted word to Unescape.
 * Quote writes the matching escapes, with uppercase hex that HexDigit accepts, so a printed text
 * parses back to the same bytes. Each Parse function checks the whole word, fails on empty input
 * and leaves its output untouched on failure.
 */
#include "tools/ui-robot/robot_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace odflash {
namespace robot {
namespace {

// Returns -1 for any non-hex character, so callers test the sign.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Unescape(const std::string& text, std::string* out, std::string* error) {
  std::string result;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char c = text[i++];
    if (c != '\\') {
      result += c;
      continue;
    }
    if (i >= n) {
      *error = "a lone \\ at the end";
      return false;
    }
    char e = text[i++];
    switch (e) {
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      case '\\': result += '\\'; break;
      case '"': result += '"'; break;
      case 'x': {
        // Both digits must be present. "\x4" at the end fails instead of reading past the text,
        // and "\x41" gives 4*16+1 = 65, 'A'.
        int high = i < n ? HexDigit(text[i]) : -1;
        int low = i + 1 < n ? HexDigit(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
          *error = "bad \\x escape";
          return false;
        }
        result += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        *error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  *out = result;
  return true;
}

ParsedLine SplitCommandLine(const std::string& line) {
  ParsedLine parsed;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  // '#' starts a comment only as the first non-blank character. "a #b" gives the two words "a" and
  // "#b".
  if (i < n && line[i] == '#') return parsed;

  while (i < n) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] != '"') {
      while (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
      parsed.words.push_back(word);
      continue;
    }
    // A quoted word runs to the first quote that no backslash escapes.
    std::string raw;
    bool closed = false;
    for (++i; i < n; ++i) {
      // A backslash and the character after it are copied as a pair, so \" does not close the
      // word; Unescape decodes the pair later. A backslash that is the line's last character is
      // copied alone, and the line then fails with "missing closing quote".
      if (line[i] == '\\' && i + 1 < n) {
        raw += line[i];
        raw += line[++i];
        continue;
      }
      if (line[i] == '"') {
        closed = true;
        // A quote does not join text that follows it: "ab"cd gives the two words "ab" and "cd".
        ++i;
        break;
      }
      raw += line[i];
    }
    if (!closed) {
      parsed.ok = false;
      parsed.error = "missing closing quote";
      return parsed;
    }
    if (!Unescape(raw, &word, &parsed.error)) {
      parsed.ok = false;
      return parsed;
    }
    parsed.words.push_back(word);
  }
  return parsed;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool ParseInt(const std::string& word, long* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Base 0 follows C prefixes: "0x10" gives 16, "010" gives 8 and "10" gives 10. The *end check
  // rejects trailing text such as "12abc".
  long parsed = std::strtol(word.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseHex(const std::string& word, unsigned long* value) {
  // At most eight digits, so the value fits in 32 bits. "00C80000" gives 13107200.
  if (word.empty() || word.size() > 8) return false;
  unsigned long parsed = 0;
  for (char c : word) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    parsed = parsed * 16 + static_cast<unsigned long>(digit);
  }
  *value = parsed;
  return true;
}

bool ParseSeconds(const std::string& word, double* seconds) {
  if (word.empty()) return false;
  char* end = nullptr;
  double parsed = std::strtod(word.c_str(), &end);
  // Negative times are rejected. Forms that strtod accepts, such as "1.5" or "1e3", pass.
  if (end == nullptr || *end != '\0' || parsed < 0) return false;
  *seconds = parsed;
  return true;
}

bool ParseColour(const std::string& word, int* red, int* green, int* blue) {
  // Exactly six hex digits, in either case. "FF8000" gives red 255, green 128 and blue 0.
  if (word.size() != 6) return false;
  int digits[6];
  for (int k = 0; k < 6; ++k) {
    digits[k] = HexDigit(word[static_cast<size_t>(k)]);
    if (digits[k] < 0) return false;
  }
  *red = digits[0] * 16 + digits[1];
  *green = digits[2] * 16 + digits[3];
  *blue = digits[4] * 16 + digits[5];
  return true;
}

}  // namespace robot
}  // namespace odflash
