// The sense table and SenseCodeToText.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "scsi/sense_messages.h"

namespace odflash {
namespace {

// Checks the shape of the sense message table and the lookups done by SenseCodeToText. A code
// holds the ASC in its high byte and the ASCQ in its low byte. The table has exactly 200 rows, in
// strictly ascending order from 0x0000 to 0xBF00. Codes in the 0x40 and 0x4D families are
// formatted with their low byte in hex into one shared buffer, which each formatted lookup
// overwrites. A code with no row and no family returns null.
TEST(SenseMessageTableTest, HasTwoHundredRowsAscendingWithoutDuplicates) {
  // The row count comes from the array's size, so adding or removing a row fails this check.
  constexpr size_t kRows = sizeof SenseMessageTable / sizeof SenseMessageTable[0];
  ASSERT_EQ(kRows, 200u);
  std::set<uint16_t> codes;
  for (size_t i = 0; i < kRows; ++i) {
    const SenseMessage& row = SenseMessageTable[i];
    ASSERT_NE(row.text, nullptr) << i;
    // No text is longer than 37 characters, and several texts below end cut off at that length.
    EXPECT_LE(std::strlen(row.text), 37u) << row.text;
    EXPECT_GT(std::strlen(row.text), 0u) << i;
    // insert returns false in second for a code already seen.
    EXPECT_TRUE(codes.insert(row.code).second) << std::hex << row.code;
    if (i > 0) {
      // Strictly ascending order, together with the set check, rules out both duplicates and
      // misordered rows.
      EXPECT_LT(SenseMessageTable[i - 1].code, row.code) << i;
    }
    // The formatted families never hide a row.
    EXPECT_NE(row.code >> 8, 0x40);
    EXPECT_NE(row.code >> 8, 0x4D);
  }
  EXPECT_EQ(SenseMessageTable[0].code, 0x0000);
  EXPECT_EQ(SenseMessageTable[199].code, 0xBF00);
}

TEST(SenseCodeToTextTest, LooksUpRowsAndFormatsTheTwoFamilies) {
  struct Case {
    uint16_t code;
    const char* text;  // null: no text
  };
  // The null cases cover codes that fall between rows, and codes where only the low byte is 0x40
  // or 0x4D; those are not formatted.
  const Case cases[] = {
      {0x0000, "Successful"},
      {0x0401, "Not ready in progress of become ready"},
      {0x4081, "Diagnostic failure on component 81"},
      {0x4000, "Diagnostic failure on component 00"},
      {0x4D0A, "Tagged overlapped commands 0A"},
      {0x4DFF, "Tagged overlapped commands FF"},
      {0x3A13, nullptr},
      {0x0004, nullptr},
      {0x0040, nullptr},
      {0x004D, nullptr},
      {0xFFFF, nullptr},
      // Texts kept as they are, abbreviations and misspellings included.
      {0x0403, "Not ready, manual intervention requir"},
      {0x1700, "Recovered data, no error correc apply"},
      {0x2900, "Power on, reset, or bus reset occurre"},
      {0x3005, "Can't write medium, incompatbl format"},
      {0xB900, "Play operation oborted"},
      {0xBF00, "Loss of streaming"},
      // The same text at several codes; rows that repeat an ASC's text.
      {0x0100, "Mechanical position or changer error"},
      {0x1501, "Mechanical position or changer error"},
      {0x5DFF, "Failure prediction threshold exceeded"},
      {0x0520, "Invalid command operation code"},
      {0x2000, "Invalid command operation code"},
      {0x0628, "Not ready to ready transition"},
      {0x2800, "Not ready, medium may have changed"},
  };
  for (const Case& c : cases) {
    const char* text = SenseCodeToText(c.code);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << std::hex << c.code;
    } else {
      ASSERT_NE(text, nullptr) << std::hex << c.code;
      EXPECT_STREQ(text, c.text) << std::hex << c.code;
    }
  }
}

TEST(SenseCodeToTextTest, FormattedTextsShareOneBuffer) {
  // Both formatted lookups return the same pointer, so a caller holding the first text sees it
  // replaced by the second. Only the copy keeps the earlier text.
  const char* first = SenseCodeToText(0x4001);
  const std::string copy = first;
  const char* second = SenseCodeToText(0x4D02);
  EXPECT_EQ(first, second);
  EXPECT_EQ(copy, "Diagnostic failure on component 01");
  EXPECT_STREQ(first, "Tagged overlapped commands 02");
  // A table lookup leaves the shared buffer alone.
  SenseCodeToText(0x0000);
  EXPECT_STREQ(second, "Tagged overlapped commands 02");
}

}  // namespace
}  // namespace odflash
