// Streaming an image into the buffer and programming it with the update
// order: what the drive holds and reports afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// The fixture holds one drive built from the sample identity; its vendor block reports "K52R-T"
// padded to ten bytes plus "115K" until an update order programs an image.
class Programming : public ::testing::Test {
 protected:
  // Chunked transfer with read-back, as the flash engine does it.
  void Transfer(const std::vector<uint8_t>& image, uint32_t chunk = 1024) {
    // The last chunk may be short: n = min(chunk, size - offset). A failing ASSERT here returns
    // only from this helper, not from the test that called it.
    for (uint32_t offset = 0; offset < image.size(); offset += chunk) {
      const uint32_t n = std::min<uint32_t>(chunk, static_cast<uint32_t>(image.size()) - offset);
      const std::vector<uint8_t> piece(image.begin() + offset, image.begin() + offset + n);
      ASSERT_EQ(test::Write(drive_, offset, piece).scsi_status, 0) << "offset " << offset;
      std::vector<uint8_t> back(n);
      ASSERT_EQ(test::Read(drive_, offset, &back).scsi_status, 0);
      ASSERT_EQ(back, piece) << "offset " << offset;
    }
  }

  // Returns bytes 2 to 15 of the vendor block, the 10 model bytes followed by the 4 version bytes;
  // the command result is not checked.
  std::string VendorBlockText() {
    uint8_t block[16] = {};
    const test::Cdb cdb = test::VendorInfoCdb(16);
    drive_.Execute(cdb.data(), DataDirection::kIn, block, 16);
    return std::string(reinterpret_cast<const char*>(block + 2), 14);
  }

  VirtualDrive drive_{test::SampleIdentity()};
};

class ProgrammingInMode : public Programming, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(ProgrammingInMode, DriveHoldsTheWrittenImageAndReportsItsVersion) {
  const uint8_t mode = GetParam();
  // The 14-character text splits into the model "K52R-T    " and the version "116A".
  const std::vector<uint8_t> image = test::ImageWithRecordAt80(0x80000, "K52R-T    116A");
  Transfer(image);
  ASSERT_EQ(drive_.program_count(), 0);
  // Writing into the buffer alone changes nothing: the count stays 0 and the block still shows the
  // sample identity.
  EXPECT_EQ(VendorBlockText(), "K52R-T    115K") << "nothing changes before the update order";

  const CommandResult result = test::Update(drive_, mode);
  ASSERT_EQ(result.scsi_status, 0);
  EXPECT_EQ(drive_.program_count(), 1);
  EXPECT_EQ(drive_.last_update_mode(), mode);
  // The programmed image must equal the transferred bytes exactly, in both modes.
  EXPECT_EQ(drive_.programmed(), image);
  EXPECT_EQ(VendorBlockText(), "K52R-T    116A");
  EXPECT_EQ(drive_.identity().model, "K52R-T    ");
  EXPECT_EQ(drive_.identity().version, "116A");
  // Revision and product keep the INQUIRY identity; the product is padded with spaces to 16 bytes.
  EXPECT_EQ(drive_.identity().revision, "1.00") << "INQUIRY data is not the firmware record";
  EXPECT_EQ(drive_.identity().product, "CD-RW XYZ       ");
}

// Runs the test once for each of the two update mode bytes.
INSTANTIATE_TEST_SUITE_P(Modes, ProgrammingInMode, ::testing::Values(uint8_t{0x80}, uint8_t{0x40}));

TEST_F(Programming, ImageOfOddLengthIsProgrammedToItsLastByte) {
  // 0x8000 + 4 + 1536 = 34308 bytes. In 1024-byte chunks that is 33 full chunks and a last chunk
  // of 516 bytes.
  const std::vector<uint8_t> image = test::ImageWithRecordAt80(0x8000 + 4 + 1024 * 3 / 2, "ABCDEFGHIJ1234");
  Transfer(image);
  ASSERT_EQ(test::Update(drive_).scsi_status, 0);
  EXPECT_EQ(drive_.programmed(), image);
}

TEST_F(Programming, ChunksWrittenOutOfOrderAndRewrittenProgramTheFinalBytes) {
  std::vector<uint8_t> image = test::ImageWithRecordAt80(4096, "NEWMODEL  0001");
  // Last chunk first, a wrong first chunk, then the right one.
  ASSERT_EQ(test::Write(drive_, 3072, {image.begin() + 3072, image.end()}).scsi_status, 0);
  // A wrong first chunk, later overwritten at the same offset: the programmed result shows that
  // the last write to an offset wins.
  ASSERT_EQ(test::Write(drive_, 0, test::Pattern(1024, 42)).scsi_status, 0);
  for (uint32_t offset : {0u, 1024u, 2048u}) {
    ASSERT_EQ(test::Write(drive_, offset, {image.begin() + offset, image.begin() + offset + 1024}).scsi_status, 0);
  }
  ASSERT_EQ(test::Update(drive_).scsi_status, 0);
  EXPECT_EQ(drive_.programmed(), image);
  EXPECT_EQ(VendorBlockText(), "NEWMODEL  0001");
}

// After an 8192-byte image, programming a 2048-byte image leaves exactly those 2048 bytes, with
// none of the older 6144-byte tail.
TEST_F(Programming, SecondShorterImageProgramsOnlyItsOwnBytes) {
  Transfer(test::ImageWithRecordAt80(8192, "FIRSTMODEL0001"));
  ASSERT_EQ(test::Update(drive_).scsi_status, 0);
  const std::vector<uint8_t> second = test::ImageWithRecordAt80(2048, "SECONDMODL0002");
  Transfer(second);
  ASSERT_EQ(test::Update(drive_, 0x40).scsi_status, 0);
  EXPECT_EQ(drive_.program_count(), 2);
  EXPECT_EQ(drive_.last_update_mode(), 0x40);
  EXPECT_EQ(drive_.programmed(), second);
  EXPECT_EQ(VendorBlockText(), "SECONDMODL0002");
}

// No write has happened yet: CHECK CONDITION, sense key 5 (ILLEGAL REQUEST), ASC 0x2C (COMMAND
// SEQUENCE ERROR), and nothing is programmed.
TEST_F(Programming, UpdateOrderWithNothingWrittenIsRefused) {
  const CommandResult result = test::Update(drive_);
  EXPECT_EQ(result.scsi_status, 2);
  EXPECT_EQ(result.sense_key, 5);
  EXPECT_EQ(result.asc, 0x2C);
  EXPECT_EQ(drive_.program_count(), 0);
  EXPECT_EQ(VendorBlockText(), "K52R-T    115K");

  // Likewise right after programming: the next order needs a new transfer.
  Transfer(test::ImageWithRecordAt80(1024, "K52R-T    116A"));
  ASSERT_EQ(test::Update(drive_).scsi_status, 0);
  // A second order with no transfer in between is refused the same way, and the program count
  // stays at 1.
  EXPECT_EQ(test::Update(drive_).asc, 0x2C);
  EXPECT_EQ(drive_.program_count(), 1);
}

// "K52R" leaves ten zero bytes in the record. They are reported as they are, not padded with
// spaces, so the model is "K52R" plus six NULs and the version is four NULs.
TEST_F(Programming, ShortVersionTextIsReportedWithItsNulBytes) {
  // A record whose text ends early: the drive reports the record's bytes, so
  // the model reads as the text and matches the image's version text.
  Transfer(test::ImageWithRecordAt80(1024, "K52R"));
  ASSERT_EQ(test::Update(drive_).scsi_status, 0);
  EXPECT_EQ(drive_.identity().model, std::string("K52R\0\0\0\0\0\0", 10));
  EXPECT_EQ(drive_.identity().version, std::string(4, '\0'));
}

// The state is taken from one drive and restored into a fresh one: image, count, mode and vendor
// block text all carry over.
TEST_F(Programming, FirmwareStateRestoresIdentityAndImage) {
  const std::vector<uint8_t> image = test::ImageWithRecordAt80(2048, "K52R-T    116A");
  Transfer(image);
  ASSERT_EQ(test::Update(drive_, 0x40).scsi_status, 0);
  const FirmwareState state = drive_.firmware_state();

  VirtualDrive later(test::SampleIdentity());
  later.RestoreFirmwareState(state);
  EXPECT_EQ(later.programmed(), image);
  EXPECT_EQ(later.program_count(), 1);
  EXPECT_EQ(later.last_update_mode(), 0x40);
  uint8_t block[16] = {};
  const test::Cdb cdb = test::VendorInfoCdb(16);
  later.Execute(cdb.data(), DataDirection::kIn, block, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 2), 14), "K52R-T    116A");
}

}  // namespace
}  // namespace odflash::sim
