// Creating and writing the log file of log-file mode. Production:
// ui/logic/win32_log_file_system.h (CreateFileA with GENERIC_WRITE,
// FILE_SHARE_READ, CREATE_ALWAYS, FILE_FLAG_RANDOM_ACCESS); native builds and
// tests: ui/logic/stdio_log_file_writer.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace odflash {

class LogFileWriter {
 public:
  // Closes the file.
  virtual ~LogFileWriter() = default;
  // Writes `count` bytes at the end; false on failure (callers ignore it).
  virtual bool Write(const void* data, uint32_t count) = 0;
};

class LogFileSystem {
 public:
  virtual ~LogFileSystem() = default;
  // Creates `path` for writing, truncating an existing file, readable by
  // other processes while open. Null when it cannot be created.
  virtual std::unique_ptr<LogFileWriter> CreateAlways(const std::string& path) = 0;
};

}  // namespace odflash
