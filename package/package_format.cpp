#include "package/package_format.h"

#include <cstring>

namespace odflash {

void DescrambleWords(uint8_t* buf, size_t len) {
  for (size_t i = 0; i + kWordSize <= len; i += kWordSize) {
    StoreWordLE(buf + i, LoadWordLE(buf + i) ^ PackageKey);
  }
}

void DescrambleBytes(uint8_t* buf, size_t len, uint32_t word_offset) {
  for (size_t i = 0; i < len; ++i) {
    const uint32_t byte_in_word = (word_offset + static_cast<uint32_t>(i)) % kWordSize;
    buf[i] = static_cast<uint8_t>(buf[i] ^ (PackageKey >> (8 * byte_in_word)));
  }
}

uint32_t AddWords(uint32_t sum, const uint8_t* data, size_t len) {
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The whole package passes through here at start-up. Eight independent
  // lanes let the compiler keep several additions in flight (or vectorise);
  // on a little-endian machine a word in memory already is its value.
  constexpr size_t kLanes = 8;
  uint32_t lane[kLanes] = {};
  for (; i + kLanes * kWordSize <= len; i += kLanes * kWordSize) {
    uint32_t w[kLanes];
    std::memcpy(w, data + i, sizeof(w));
    for (size_t k = 0; k < kLanes; ++k) lane[k] += w[k];
  }
  for (size_t k = 0; k < kLanes; ++k) sum += lane[k];
#endif
  for (; i + kWordSize <= len; i += kWordSize) sum += LoadWordLE(data + i);
  return sum;
}

bool IsVendorTag(const uint8_t* descrambled8) {
  // The text ends at the first NUL; with none in the 8 bytes it is all of
  // them. Only an 8-character text can equal the 8-character tag, so a
  // shorter tag padded with NULs never matches.
  return std::memcmp(descrambled8, kVendorTag, kVendorTagSize) == 0;
}

std::string VersionTextOfRecord(const uint8_t* descrambled16) {
  const char* text = reinterpret_cast<const char*>(descrambled16 + kVersionTextStart);
  size_t length = 0;
  while (length < kMaxVersionTextLength && text[length] != '\0') ++length;
  return std::string(text, length);
}

}  // namespace odflash
