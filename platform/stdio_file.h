// ReadableFile over the C library's stdio: used by the packaging tool and the
// native tests, on every platform.
#pragma once

#include <cstdio>
#include <string>

#include "platform/readable_file.h"

namespace odflash {

class StdioFile : public ReadableFile {
 public:
  StdioFile() = default;
  ~StdioFile() override { Close(); }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;

  bool Open(const std::string& path);

  bool IsOpen() const override { return file_ != nullptr; }
  uint64_t Size() override;
  bool Seek(uint64_t position) override;
  bool Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace odflash
