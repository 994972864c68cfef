// Version texts may hold any byte but NUL: these render them unambiguously.
#pragma once

#include <string>

namespace odflash::pack {

// A quoted text for the terminal: printable ASCII as is, '"' and '\' with a
// backslash, every other byte as \xNN.
std::string QuotedText(const std::string& bytes);

// The bytes as lower-case hexadecimal digits, two per byte.
std::string HexBytes(const std::string& bytes);

}  // namespace odflash::pack
