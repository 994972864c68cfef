/*
 * Presents the first length_ bytes of another open file as a whole file. Seek moves the inner file
 * and the view's own position together, and Read uses that position to cut each request at the
 * view's end.
 */
#include "package/bounded_file.h"

namespace odflash {

uint64_t BoundedFile::Size() {
  const uint64_t inner = inner_.Size();
  return inner < length_ ? inner : length_;
}

bool BoundedFile::Seek(uint64_t position) {
  if (!inner_.Seek(position)) return false;
  position_ = position;
  return true;
}

bool BoundedFile::Read(void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  // At or past the end, Read reports 0 bytes and succeeds while the inner file is open, as a disk
  // file does at its end.
  if (position_ >= length_) return inner_.IsOpen();
  const uint64_t left = length_ - position_;
  const uint32_t ask = left < count ? static_cast<uint32_t>(left) : count;
  if (!inner_.Read(buffer, ask, got)) return false;
  position_ += *got;
  return true;
}

}  // namespace odflash
