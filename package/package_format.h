// Byte layout of the firmware package appended to the updater's executable.
//
//   0        E   the executable (E a multiple of 4)
//   E        4   terminator word 0xFFFFFFFF
//   E+4      S1  image 1, scrambled, then its size word S1
//   ...          each further image, then its size word
//   L-8-Sn   Sn  image n, scrambled
//   L-8      4   Sn
//   L-4      4   adjustment word: the 32-bit word sum of the file is 0
//
// Every value is a 32-bit little-endian word. Images are scrambled by XORing
// each word, counted from the image's first byte, with PackageKey.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace odflash {

// The XOR key of every image word in the package.
constexpr uint32_t PackageKey = 0x4B7D2E19u;

// The word in front of the first image; the backward walk stops at it.
constexpr uint32_t kPackageTerminator = 0xFFFFFFFFu;

// The image table of the program has this many entries.
constexpr int kMaxImages = 100;

constexpr uint32_t kWordSize = 4;
// Behind the last image: its size word, then the adjustment word.
constexpr uint32_t kTrailerSize = 2 * kWordSize;

// Records inside an image, offsets from its first byte (descrambled).
constexpr uint32_t kVendorTagOffset = 0xFFD0;
constexpr uint32_t kVendorTagSize = 8;
constexpr char kVendorTag[] = "Divevura";  // exactly kVendorTagSize characters
static_assert(sizeof(kVendorTag) == kVendorTagSize + 1, "tag is 8 characters");
constexpr uint32_t kTaggedVersionRecordOffset = 0xFFE0;
constexpr uint32_t kPlainVersionRecordOffset = 80;
constexpr uint32_t kVersionRecordSize = 16;
// Bytes 0 and 1 of the record are unused; the text starts at byte 2.
constexpr uint32_t kVersionTextStart = 2;
constexpr size_t kMaxVersionTextLength = kVersionRecordSize - kVersionTextStart;  // 14

// Smallest images that hold their version record inside themselves.
constexpr uint32_t kMinPlainImageSize = kPlainVersionRecordOffset + kVersionRecordSize;    // 96
constexpr uint32_t kMinTaggedImageSize = kTaggedVersionRecordOffset + kVersionRecordSize;  // 0xFFF0

// One image of the package.
struct ImageEntry {
  uint32_t dwOffset = 0;   // file position of the image's first byte
  uint32_t dwSize = 0;     // image length in bytes (its size word)
  std::string strVersion;  // version text, at most 14 characters
};

// Where an image keeps its version record.
enum class VersionRecordPlace : uint8_t {
  kAtOffset80,       // no vendor tag: the record is at offset 80
  kBehindVendorTag,  // "Divevura" at 0xFFD0: the record is at 0xFFE0
};

inline uint32_t LoadWordLE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreWordLE(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// XORs every little-endian word of `buf` with PackageKey, in place. `len` is
// a multiple of 4 (bytes of a last partial word are left as they are).
// Scrambling and descrambling are the same operation.
void DescrambleWords(uint8_t* buf, size_t len);

// Adds the little-endian words of `data` to `sum`, modulo 2^32. `len` is a
// multiple of 4. This is the integrity check's hot loop.
uint32_t AddWords(uint32_t sum, const uint8_t* data, size_t len);

inline uint32_t WordSum(const uint8_t* data, size_t len) { return AddWords(0, data, len); }

// True when the 8 descrambled bytes spell the vendor tag: the text up to the
// first NUL (at most 8 characters) is exactly "Divevura".
bool IsVendorTag(const uint8_t* descrambled8);

// The version text of a descrambled 16-byte version record: from byte 2 up to
// the first NUL or the end of the record (at most 14 characters).
std::string VersionTextOfRecord(const uint8_t* descrambled16);

}  // namespace odflash
