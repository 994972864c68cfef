// The log file bound to Win32: CreateFileA with GENERIC_WRITE,
// FILE_SHARE_READ, CREATE_ALWAYS and FILE_FLAG_RANDOM_ACCESS (an existing
// file is truncated; others may read it while it is open), WriteFile.
// Implemented in log_file_system_win32.cpp (Windows build only).
#pragma once

#include "ui/logic/log_file_writer.h"

namespace odflash {

class Win32LogFileSystem : public LogFileSystem {
 public:
  std::unique_ptr<LogFileWriter> CreateAlways(const std::string& path) override;
};

}  // namespace odflash
