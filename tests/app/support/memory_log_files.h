// Log files in memory: every file created, with the bytes written to it.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "ui/logic/log_file_writer.h"

namespace odflash::apptest {

class MemoryLogFileSystem : public LogFileSystem {
 public:
  struct File {
    std::string path;
    std::string bytes;
  };

  std::unique_ptr<LogFileWriter> CreateAlways(const std::string& path) override {
    if (fail) return nullptr;
    files.push_back({path, std::string()});
    return std::make_unique<Writer>(&files.back().bytes);
  }

  bool fail = false;
  std::deque<File> files;  // stable addresses for the writers

 private:
  class Writer : public LogFileWriter {
   public:
    explicit Writer(std::string* bytes) : bytes_(bytes) {}
    bool Write(const void* data, uint32_t count) override {
      bytes_->append(static_cast<const char*>(data), count);
      return true;
    }

   private:
    std::string* bytes_;
  };
};

}  // namespace odflash::apptest
