// Builders for package tests: plain images with a version record, raw
// packages assembled word by word (so that damaged ones can be made), and a
// file wrapper that fails or shortens chosen reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "package/memory_file.h"
#include "package/package_format.h"
#include "platform/readable_file.h"

namespace odflash::test {

// A plain image of `size` bytes filled with a pattern that depends on
// `seed`, with `version` written as a record (bytes 0 and 1 unused) at 80, or
// at 0xFFE0 behind the vendor tag at 0xFFD0 when `tagged`. A version of 14
// characters leaves no NUL in the record.
inline std::vector<uint8_t> MakePlainImage(uint32_t size, const std::string& version,
                                           bool tagged = false, uint8_t seed = 1) {
  std::vector<uint8_t> image(size);
  for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + seed * 31 + 1);
  const uint32_t record = tagged ? kTaggedVersionRecordOffset : kPlainVersionRecordOffset;
  if (tagged) std::memcpy(&image[kVendorTagOffset], kVendorTag, kVendorTagSize);
  if (record + kVersionRecordSize <= size) {
    image[record] = 0xAA;
    image[record + 1] = 0x55;
    for (uint32_t i = kVersionTextStart; i < kVersionRecordSize; ++i) image[record + i] = 0;
    std::memcpy(&image[record + kVersionTextStart], version.data(),
                version.size() < kMaxVersionTextLength ? version.size() : kMaxVersionTextLength);
  }
  return image;
}

// A package assembled by hand: nothing is checked, so tests can build
// chains the writer would refuse.
class RawPackage {
 public:
  explicit RawPackage(size_t stub_size = 0) : bytes_(stub_size, 0x4D) {}

  RawPackage& Word(uint32_t value) {
    uint8_t b[4];
    StoreWordLE(b, value);
    bytes_.insert(bytes_.end(), b, b + 4);
    return *this;
  }
  RawPackage& Terminator() { return Word(kPackageTerminator); }
  // The image scrambled, followed by its size word (or by `size_word`).
  RawPackage& Image(const std::vector<uint8_t>& plain) {
    return ImageWithSizeWord(plain, static_cast<uint32_t>(plain.size()));
  }
  RawPackage& ImageWithSizeWord(const std::vector<uint8_t>& plain, uint32_t size_word) {
    const size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), plain.begin(), plain.end());
    DescrambleWords(bytes_.data() + start, plain.size());
    return Word(size_word);
  }
  // Appends the adjustment word that makes the word sum 0 (needs a length
  // that is a multiple of 4).
  std::vector<uint8_t> Sealed() const {
    std::vector<uint8_t> out = bytes_;
    uint8_t b[4];
    StoreWordLE(b, 0u - WordSum(out.data(), out.size()));
    out.insert(out.end(), b, b + 4);
    return out;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A file over bytes in memory that records every read and can fail the
// n-th read (1-based), or end in the middle of it as if the file had been
// cut short after its size was taken (that read gets half of what it asked
// for, every later read gets nothing).
class FaultyFile : public ReadableFile {
 public:
  enum class Fault { kNone, kFail, kEndsEarly };

  explicit FaultyFile(const std::vector<uint8_t>& data) : inner_(data.data(), data.size()) {}

  void InjectAtRead(int n, Fault fault) {
    fault_read_ = n;
    fault_ = fault;
  }

  bool IsOpen() const override { return inner_.IsOpen(); }
  uint64_t Size() override { return inner_.Size(); }
  bool Seek(uint64_t position) override {
    position_ = position;
    return inner_.Seek(position);
  }
  bool Read(void* buffer, uint32_t count, uint32_t* got) override {
    ++reads_;
    reads_seen_.emplace_back(position_, count);
    if (reads_ == fault_read_ && fault_ == Fault::kFail) {
      *got = 0;
      return false;
    }
    uint32_t ask = count;
    if (fault_ == Fault::kEndsEarly && fault_read_ > 0 && reads_ >= fault_read_) {
      ask = reads_ == fault_read_ ? count / 2 : 0;
    }
    const bool ok = inner_.Read(buffer, ask, got);
    position_ += *got;
    return ok;
  }
  void Close() override { inner_.Close(); }

  int reads() const { return reads_; }
  // (position, count) of every read, in order.
  const std::vector<std::pair<uint64_t, uint32_t>>& reads_seen() const { return reads_seen_; }

 private:
  MemoryFile inner_;
  uint64_t position_ = 0;
  int reads_ = 0;
  int fault_read_ = 0;
  Fault fault_ = Fault::kNone;
  std::vector<std::pair<uint64_t, uint32_t>> reads_seen_;
};

}  // namespace odflash::test
