#include "app/logic/command_line.h"

namespace odflash {

std::string LogPathFromProgramPath(const std::string& program_path) {
  // The first "." of the file name, never one of a folder's: C:\V1.2\FLASH.EXE
  // gives C:\V1.2\FLASH.log, in the program's own folder. A name without a
  // "." leaves only ".log": a file in the current directory.
  const std::string::size_type name = program_path.find_last_of("\\/:");
  const std::string::size_type dot =
      program_path.find('.', name == std::string::npos ? 0 : name + 1);
  std::string stem = dot == std::string::npos ? std::string() : program_path.substr(0, dot);
  return stem + ".log";
}

}  // namespace odflash
