/*
 * Reads a whole input file into a byte vector and turns an open or read failure into one message
 * that names the path.
 */
#include "tools/input_file.h"

#include <cerrno>
#include <cstring>

#include "package/package_reader.h"
#include "platform/stdio_file.h"

namespace odflash::pack {

bool ReadInputFile(const std::string& path, std::vector<uint8_t>* data, std::string* error) {
  StdioFile file;
  // Cleared first so that an errno left over from earlier is not reported; ENOENT is used when
  // Open fails without setting errno.
  errno = 0;
  if (!file.Open(path)) {
    *error = "cannot open " + path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  if (!ReadWholeFile(file, data)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace odflash::pack
