// Version texts may hold any byte but NUL: these render them unambiguously.
#pragma once

#include <string>

namespace odflash::pack {

// A JSON string literal, quotes included. Bytes that are not printable
// ASCII are written as \u00XX (each byte is one code point, as in
// ISO 8859-1), so any byte sequence gives valid JSON and reads back exactly.
std::string JsonString(const std::string& bytes);

// A quoted text for the terminal: printable ASCII as is, '"' and '\' with a
// backslash, every other byte as \xNN.
std::string QuotedText(const std::string& bytes);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string HexBytes(const std::string& bytes);

}  // namespace odflash::pack
