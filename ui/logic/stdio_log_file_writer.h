// The log file over the C library's stdio: native builds and tests.
#pragma once

#include "ui/logic/log_file_writer.h"

namespace odflash {

class StdioLogFileSystem : public LogFileSystem {
 public:
  std::unique_ptr<LogFileWriter> CreateAlways(const std::string& path) override;
};

}  // namespace odflash
