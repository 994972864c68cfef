// A view of the first `length` bytes of another open file: the chain walk of
// a signed updater runs over the package's own bytes, so its "end of the
// file" is where the package ends, not where the certificate table does.
#pragma once

#include <cstdint>

#include "platform/readable_file.h"

namespace odflash {

class BoundedFile : public ReadableFile {
 public:
  BoundedFile(ReadableFile& inner, uint64_t length) : inner_(inner), length_(length) {}

  bool IsOpen() const override { return inner_.IsOpen(); }
  uint64_t Size() override;
  bool Seek(uint64_t position) override;
  // Never returns bytes at or beyond the view's end.
  bool Read(void* buffer, uint32_t count, uint32_t* got) override;
  // Leaves the underlying file open: the view does not own it.
  void Close() override {}

 private:
  ReadableFile& inner_;
  uint64_t length_;
  uint64_t position_ = 0;
};

}  // namespace odflash
