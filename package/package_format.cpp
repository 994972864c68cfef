#include "package/package_format.h"

#include <cstring>

namespace odflash {

void DescrambleWords(uint8_t* buf, size_t len) {
  for (size_t i = 0; i + kWordSize <= len; i += kWordSize) {
    StoreWordLE(buf + i, LoadWordLE(buf + i) ^ PackageKey);
  }
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
namespace {
// Four 32-bit lanes; on a little-endian machine a word in memory already is
// its value, so whole blocks can be added lane by lane.
typedef uint32_t WordLanes __attribute__((vector_size(16)));
}  // namespace
#endif

uint32_t AddWords(uint32_t sum, const uint8_t* data, size_t len) {
  size_t i = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The whole package passes through here at start-up. Four independent
  // accumulators of four lanes each keep the additions in flight; the lanes
  // are folded at the end (addition modulo 2^32 does not care about order).
  constexpr size_t kBlock = 4 * sizeof(WordLanes);
  WordLanes a = {0, 0, 0, 0}, b = a, c = a, d = a;
  for (; i + kBlock <= len; i += kBlock) {
    WordLanes w[4];
    std::memcpy(w, data + i, sizeof(w));
    a += w[0];
    b += w[1];
    c += w[2];
    d += w[3];
  }
  a += b;
  c += d;
  a += c;
  sum += a[0] + a[1] + a[2] + a[3];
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
