// Reading a whole input file of the packaging tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace odflash::pack {

bool ReadInputFile(const std::string& path, std::vector<uint8_t>* data, std::string* error);

}  // namespace odflash::pack
