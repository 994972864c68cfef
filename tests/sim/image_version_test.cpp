// Where a programmed image's version record is found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// Copies every byte of the string, NULs included, into the image at the given offset; nothing
// checks that offset plus length stays inside the image, so callers keep it within bounds.
void Put(std::vector<uint8_t>* image, size_t offset, const std::string& bytes) {
  std::memcpy(image->data() + offset, bytes.data(), bytes.size());
}

// An image with different texts at the two record places and a chosen tag.
std::vector<uint8_t> TwoRecordImage(size_t size, const std::string& tag) {
  // The filler 0x5A is never zero, so the only NULs in the image are the ones the record texts put
  // there on purpose.
  std::vector<uint8_t> image(size, 0x5A);
  // The record at offset 80 is two leading bytes, then the text, then a NUL inside the 14 text
  // bytes.
  Put(&image, 80, std::string("\0\0AT-EIGHTY-001\0", 16));
  // The tag goes in only if it fits whole, so the 0x8000 case has no tag and must fall back to the
  // record at 80.
  if (size >= 0xFFD0 + tag.size()) Put(&image, 0xFFD0, tag);
  // The second record fills 0xFFE0 up to 0xFFF0, which makes 0xFFF0 the smallest size that holds
  // it, as in the minimal-image case.
  if (size >= 0xFFF0) Put(&image, 0xFFE0, std::string("\0\0AT-FFE0-00002", 16));
  return image;
}

// Only the exact eight tag bytes select the record at 0xFFE0. One changed letter, a lower-case
// letter or a NUL in the last place all leave the record at 80.
TEST(VersionTextOfImage, PlaceOfTheRecordFollowsTheTag) {
  const struct {
    const char* name;
    size_t size;
    std::string tag;
    std::string expected;
  } cases[] = {
      {"tag", 0x80000, "Divevura", "AT-FFE0-00002"},
      {"tag in a minimal image", 0xFFF0, "Divevura", "AT-FFE0-00002"},
      {"other tag", 0x80000, "Divevurb", "AT-EIGHTY-001"},
      {"lower case tag", 0x80000, "divevura", "AT-EIGHTY-001"},
      {"short tag then NUL", 0x80000, std::string("Divevur\0", 8), "AT-EIGHTY-001"},
      {"image shorter than the tag place", 0x8000, "Divevura", "AT-EIGHTY-001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionTextOfImage(TwoRecordImage(c.size, c.tag)), c.expected) << c.name;
  }
}

// Filling with 0x41 puts a non-NUL byte after the record, so the first result shows that reading
// stops after 14 text bytes and never goes past record byte 16.
TEST(VersionTextOfImage, TextRunsFromByte2ToTheFirstNulAtMost14) {
  std::vector<uint8_t> image(4096, 0x41);
  Put(&image, 80, std::string("\x01\x02" "ABCDEFGHIJKLMN", 16));
  EXPECT_EQ(VersionTextOfImage(image), "ABCDEFGHIJKLMN") << "no NUL: all 14 characters, nothing beyond";
  Put(&image, 82, std::string("\0", 1));
  EXPECT_EQ(VersionTextOfImage(image), "") << "NUL at byte 2: empty";
  // Overwrites bytes 82 to 85, so the text now stops at the NUL at 84.
  Put(&image, 82, std::string("AB\0D", 4));
  EXPECT_EQ(VersionTextOfImage(image), "AB");
}

TEST(VersionRecordOfImage, BytesBeyondTheImageReadAsZero) {
  // Only record bytes 80 to 87 exist, so bytes 8 to 15 of the record read as zero and the text is
  // bytes 82 to 87, six 'A's.
  std::vector<uint8_t> image(88, 0x41);  // the record would run to 96
  const std::array<uint8_t, 16> record = VersionRecordOfImage(image);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record[i], 0x41) << i;
  for (int i = 8; i < 16; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(VersionTextOfImage(image), "AAAAAA");
  // An empty image has no record bytes at all, which gives an empty text.
  EXPECT_EQ(VersionTextOfImage({}), "");
}

}  // namespace
}  // namespace odflash::sim
