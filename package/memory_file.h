// A ReadableFile over bytes in memory (not owned): lets the writer check its
// own output with the reader, and tests run the reader without a disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/readable_file.h"

namespace odflash {

class MemoryFile : public ReadableFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool IsOpen() const override { return open_; }
  uint64_t Size() override { return open_ ? size_ : 0; }
  bool Seek(uint64_t position) override;
  bool Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override { open_ = false; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
  bool open_ = true;
};

}  // namespace odflash
