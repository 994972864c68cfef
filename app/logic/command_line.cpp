#include "app/logic/command_line.h"

namespace odflash {

std::string LogPathFromProgramPath(const std::string& program_path) {
  // The first "." anywhere, directory names included: C:\V1.2\FLASH.EXE
  // gives C:\V1.log. Without one, or with one at the start, only ".log"
  // remains: a file in the current directory.
  std::string::size_type dot = program_path.find('.');
  std::string stem = dot == std::string::npos ? std::string() : program_path.substr(0, dot);
  return stem + ".log";
}

}  // namespace odflash
