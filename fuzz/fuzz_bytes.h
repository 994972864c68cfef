// Reading a fuzzer's input as a stream of small decisions: each call takes
// the next bytes, and an exhausted input answers zeros, so every input is a
// complete run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace odflash::fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }

  // Copies up to `count` bytes into `out` and returns how many there were.
  size_t Take(void* out, size_t count) {
    const size_t left = size_ - at_;
    const size_t n = count < left ? count : left;
    if (n != 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace odflash::fuzz
