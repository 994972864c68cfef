/*
 * Walks the package's size-word chain backwards. Start checks the file length and places the walk
 * on the last image's size word. Each Next call reads one word, turns it into an image's offset
 * and size, and moves to the word in front of that image. The walk ends at the terminator or at a
 * fault, and both mark it finished: a later Next call reports damage until Start runs again.
 * FormatText renders the one-line reasons.
 */
#include "package/package_chain.h"

#include <cstdarg>
#include <cstdio>

#include "package/package_format.h"
#include "package/package_reader.h"

namespace odflash {

// vsnprintf cuts longer output at 255 characters and still ends the buffer with a NUL, so the
// returned text is always terminated.
std::string FormatText(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

static void SetReason(std::string* reason, const std::string& why) {
  if (reason != nullptr) *reason = why;
}

bool ChainWalker::Start(std::string* reason) {
  started_ = false;
  finished_ = false;
  images_seen_ = 0;
  if (!file_.IsOpen()) {
    SetReason(reason, "the file is not open");
    return false;
  }
  const uint64_t length = file_.Size();
  if (length > 0xFFFFFFFFu) {
    SetReason(reason, "the file is longer than 32-bit positions can address");
    return false;
  }
  if (length % kWordSize != 0) {
    SetReason(reason, FormatText("file length %lu is not a multiple of 4",
                                 static_cast<unsigned long>(length)));
    return false;
  }
  if (length < kTrailerSize) {
    SetReason(reason, FormatText("file length %lu cannot hold a terminator and the adjustment word",
                                 static_cast<unsigned long>(length)));
    return false;
  }
  // Example: in a 24-byte file the walk starts at position 16, the size word in front of the
  // adjustment word.
  word_position_ = static_cast<uint32_t>(length - kTrailerSize);
  started_ = true;
  return true;
}

ChainWalker::Step ChainWalker::Damaged(std::string* reason, const std::string& why) {
  finished_ = true;
  SetReason(reason, why);
  return Step::kDamaged;
}

ChainWalker::Step ChainWalker::Next(ChainLink* link, std::string* reason) {
  if (!started_ || finished_) return Damaged(reason, "the walk is not running");
  uint8_t bytes[kWordSize];
  if (!ReadExactlyAt(file_, word_position_, bytes, kWordSize)) {
    return Damaged(reason, FormatText("cannot read the size word at 0x%08X", word_position_));
  }
  const uint32_t size = LoadWordLE(bytes);
  if (size == kPackageTerminator) {
    finished_ = true;
    return Step::kEnd;
  }
  // This test comes after the terminator test, so a chain of exactly kMaxImages images still ends
  // cleanly; only a further size word is refused.
  if (images_seen_ == kMaxImages) {
    return Damaged(reason, FormatText("more than %d images in the chain", kMaxImages));
  }
  if (size == 0) {
    return Damaged(reason, FormatText("the size word at 0x%08X is 0", word_position_));
  }
  // The image must leave room in front of it for the previous size word or
  // the terminator; anything else points before the start of the file.
  if (word_position_ < kWordSize || size > word_position_ - kWordSize) {
    return Damaged(reason,
                   word_position_ < kWordSize
                       ? std::string("no terminator: the chain reaches the start of the file")
                       : FormatText("the size word 0x%08X at 0x%08X points before the terminator",
                                    size, word_position_));
  }
  // Example: a size word of 16 at position 40 places the image at bytes 24..39 and the next size
  // word at position 20.
  link->offset = word_position_ - size;
  link->size = size;
  word_position_ = link->offset - kWordSize;
  ++images_seen_;
  return Step::kImage;
}

}  // namespace odflash
