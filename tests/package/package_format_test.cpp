/*
 * Checks the package format helpers against hand-worked bytes: XOR descrambling of little-endian
 * words, wrapping word sums set against a plain reference loop, the exact eight-byte vendor tag
 * match, and the cut of version text out of a 16-byte record.
 */
#include "package/package_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace odflash {
namespace {

// Descrambling zeros exposes the key's bytes, lowest first, in word 0, while word 1, which already
// held them, goes to zero.
TEST(DescrambleWords, XorsEachLittleEndianWordWithTheKey) {
  uint8_t buf[8] = {0x00, 0x00, 0x00, 0x00, 0x19, 0x2E, 0x7D, 0x4B};
  DescrambleWords(buf, sizeof(buf));
  const uint8_t expected[8] = {0x19, 0x2E, 0x7D, 0x4B, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(buf, expected, sizeof(buf)));
  // A second pass restores the input, since XOR with the same key twice is the identity; word 1
  // reads back as the key.
  DescrambleWords(buf, sizeof(buf));
  EXPECT_EQ(LoadWordLE(buf), 0u);
  EXPECT_EQ(LoadWordLE(buf + 4), PackageKey);
}

TEST(DescrambleWords, LeavesTheBytesOfALastPartialWordAlone) {
  std::vector<uint8_t> buf(7, 0);
  DescrambleWords(buf.data(), buf.size());
  // With 7 bytes only bytes 0..3 form a whole word, so bytes 4..6 stay zero.
  EXPECT_EQ(buf, (std::vector<uint8_t>{0x19, 0x2E, 0x7D, 0x4B, 0, 0, 0}));
}

// Sums only whole little-endian words, so 1 to 3 trailing bytes add nothing, and the uint32_t
// addition wraps on overflow.
uint32_t ReferenceWordSum(const uint8_t* p, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= len; i += 4) {
    sum += uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
           uint32_t(p[i + 3]) << 24;
  }
  return sum;
}

TEST(AddWords, MatchesAPlainWordByWordSumForEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(4 * 80 + 3);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  // Starts 0 to 3 feed unaligned pointers; the 323-byte buffer covers start 3 plus 75 words (303
  // bytes).
  for (size_t start = 0; start < 4; ++start) {
    for (size_t words = 0; words <= 75; ++words) {
      const size_t len = words * 4;
      EXPECT_EQ(AddWords(0x12345678u, data.data() + start, len),
                0x12345678u + ReferenceWordSum(data.data() + start, len))
          << "start " << start << " words " << words;
    }
  }
}

TEST(AddWords, WrapsModulo2To32) {
  uint8_t buf[8];
  StoreWordLE(buf, 0xFFFFFFFFu);
  StoreWordLE(buf + 4, 2);
  // 0xFFFFFFFF + 2 is 0x100000001, which wraps to 1.
  EXPECT_EQ(WordSum(buf, 8), 1u);
}

TEST(IsVendorTag, OnlyTheExactEightCharactersMatch) {
  struct Case {
    const char bytes[9];
    bool match;
  };
  const Case cases[] = {
      {"Divevura", true},
      {"divevura", false},
      {"DIVEVURA", false},
      {"Divevurb", false},
      {{'D', 'i', 'v', 'e', 'v', 'u', 'r', 0}, false},  // 7 characters then NUL
      {{'D', 'i', 'v', 'e', 0, 0, 0, 0}, false},        // short tag padded with NULs
      {{0, 'i', 'v', 'e', 'v', 'u', 'r', 'a'}, false},  // empty text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsVendorTag(reinterpret_cast<const uint8_t*>(c.bytes)), c.match) << c.bytes;
  }
}

TEST(VersionTextOfRecord, TextRunsFromByte2ToTheFirstNulOrTheEndOfTheRecord) {
  struct Case {
    const char* name;
    uint8_t record[16];
    std::string text;
  };
  // Bytes 2 to 15 give at most 14 characters; the short records are zero-filled past their
  // initializers, which supplies their ending NUL.
  const Case cases[] = {
      {"no NUL: all 14 characters",
       {'x', 'y', 'M', 'O', 'D', 'E', 'L', ' ', ' ', ' ', ' ', ' ', '1', '2', '3', 'K'},
       "MODEL     123K"},
      {"NUL at byte 2: empty", {'x', 'y', 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'}, ""},
      {"NUL at byte 7", {1, 2, 'A', 'B', 'C', 'D', 'E', 0, 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N'}, "ABCDE"},
      {"bytes 0 and 1 are not text", {0, 0, 'Q', 0}, "Q"},
      {"any byte value but NUL belongs to the text", {0, 0, 0xE9, 0x01, '"', 0}, "\xE9\x01\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VersionTextOfRecord(c.record), c.text) << c.name;
  }
}

}  // namespace
}  // namespace odflash
