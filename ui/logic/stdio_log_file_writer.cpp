#include "ui/logic/stdio_log_file_writer.h"

#include <cstdio>

namespace odflash {
namespace {

class StdioLogFileWriter : public LogFileWriter {
 public:
  explicit StdioLogFileWriter(std::FILE* file) : file_(file) {}
  ~StdioLogFileWriter() override { std::fclose(file_); }
  StdioLogFileWriter(const StdioLogFileWriter&) = delete;
  StdioLogFileWriter& operator=(const StdioLogFileWriter&) = delete;

  bool Write(const void* data, uint32_t count) override {
    // Unbuffered in effect: another process may read the log while it runs.
    bool ok = std::fwrite(data, 1, count, file_) == count;
    return std::fflush(file_) == 0 && ok;
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<LogFileWriter> StdioLogFileSystem::CreateAlways(const std::string& path) {
  // "wb" creates the file or truncates an existing one.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return nullptr;
  return std::make_unique<StdioLogFileWriter>(file);
}

}  // namespace odflash
