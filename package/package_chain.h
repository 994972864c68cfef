// The backward walk of the size-word chain, shared by CountImages and
// LoadImageTable so that both see exactly the same images and the same
// faults.
#pragma once

#include <cstdint>
#include <string>

#include "platform/readable_file.h"

namespace odflash {

struct ChainLink {
  uint32_t offset;  // file position of the image's first byte
  uint32_t size;    // the image's size word
};

class ChainWalker {
 public:
  enum class Step { kImage, kEnd, kDamaged };

  explicit ChainWalker(ReadableFile& file) : file_(file) {}

  // Checks the file length and places the walk on the last size word.
  // False (with `reason`) when the file cannot hold a chain at all.
  bool Start(std::string* reason);

  // Reads the next size word backwards: kImage fills *link, kEnd means the
  // terminator was met, kDamaged (with `reason`) ends the walk for good.
  Step Next(ChainLink* link, std::string* reason);

  int images_seen() const { return images_seen_; }

 private:
  Step Damaged(std::string* reason, const std::string& why);

  ReadableFile& file_;
  uint32_t word_position_ = 0;  // where the next size word is read
  int images_seen_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

// printf-style formatting into a std::string, for the one-line reasons.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace odflash
