#include "package/memory_file.h"

#include <cstring>

namespace odflash {

bool MemoryFile::Seek(uint64_t position) {
  // Like a disk file, a position past the end may be set; reads there get 0.
  if (!open_) return false;
  position_ = position;
  return true;
}

bool MemoryFile::Read(void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!open_) return false;
  if (position_ >= size_) return true;
  const uint64_t available = size_ - position_;
  const uint32_t n = available < count ? static_cast<uint32_t>(available) : count;
  std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  *got = n;
  return true;
}

}  // namespace odflash
