// The bulk-only transport as the USB virtual drive answers it: which command
// wrappers it takes, the status and residue it gives, the sense that the
// host's REQUEST SENSE gets after a failure (and only once), the data phase
// always as long as the host announced, and a 12-byte vendor command
// reaching the drive whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/usb_gadget/bulk_only_transport.h"

namespace odflash::sim {
namespace {

// Builds the 31-byte wrapper by hand: signature, tag and data length as little-endian 32-bit words
// at offsets 0, 4 and 8, bit 0x80 of byte 12 for data-in, byte 13 left zero, byte 14 the command
// length and the command from byte 15.
std::vector<uint8_t> Wrapper(uint32_t tag, uint32_t length, bool in, std::vector<uint8_t> cdb) {
  std::vector<uint8_t> w(kCbwLength, 0);
  const uint32_t words[] = {kCbwSignature, tag, length};
  for (int i = 0; i < 3; ++i) {
    for (int b = 0; b < 4; ++b) w[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  w[12] = in ? 0x80 : 0x00;
  w[14] = static_cast<uint8_t>(cdb.size());
  // At most 16 command bytes are copied, so a longer cdb cannot run past the wrapper, while byte
  // 14 still records its full size.
  std::memcpy(w.data() + 15, cdb.data(), std::min<size_t>(cdb.size(), 16));
  return w;
}

TEST(CommandBlockWrapper, ValidAndInvalidWrappers) {
  const std::vector<uint8_t> twelve = {0x33, 0x0C, 0xF1, 0x01, 0x02, 0x03, 0, 0x04, 0x00, 'V', 'T', 'X'};
  CommandBlockWrapper cbw;
  std::vector<uint8_t> good = Wrapper(0xA1B2C3D4, 1024, false, twelve);
  ASSERT_TRUE(ParseCbw(good.data(), good.size(), &cbw));
  EXPECT_EQ(cbw.tag, 0xA1B2C3D4u);
  EXPECT_EQ(cbw.data_length, 1024u);
  EXPECT_FALSE(cbw.data_in);
  EXPECT_EQ(cbw.cdb_length, 12);
  // The 12-byte command arrives intact and the byte after it is zero, so nothing from beyond the
  // stated length shows up in cdb.
  EXPECT_EQ(0, std::memcmp(cbw.cdb, twelve.data(), 12));
  EXPECT_EQ(cbw.cdb[12], 0);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each bad wrapper is the good one with one change: a flipped signature bit, a command length of
  // 0 or 17 (outside 1 to 16), or a total one byte short of or beyond the 31 the parser requires.
  std::vector<uint8_t> signature = good;
  signature[0] ^= 1;
  std::vector<uint8_t> no_command = good;
  no_command[14] = 0;
  std::vector<uint8_t> too_long = good;
  too_long[14] = 17;
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const Case bad[] = {
      {"wrong signature", signature},
      {"command length 0", no_command},
      {"command length 17", too_long},
      {"30 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"32 bytes", longer},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(ParseCbw(c.bytes.data(), c.bytes.size(), &cbw)) << c.what;
  }
}

TEST(CommandStatusWrapper, LittleEndianFields) {
  uint8_t csw[kCswLength];
  // Tag and residue are written little-endian, so 0x01020304 becomes 04 03 02 01, after the USBS
  // signature; the last byte is the status, 1 for failed.
  WriteCsw(0x01020304, 0x0A0B0C0D, kCswFailed, csw);
  const uint8_t expected[kCswLength] = {'U', 'S', 'B', 'S', 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1};
  EXPECT_EQ(0, std::memcmp(csw, expected, kCswLength));
}

class MemoryTrace : public TraceSink {
 public:
  void Write(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class BulkOnlyDeviceTest : public ::testing::Test {
 protected:
  // One drive at adapter 0, target 0. The write fault spares the first write and fails the second
  // once with sense key 4 and ASC 0x44; the read fault hangs the first read. The tests below rely
  // on these counts.
  void SetUp() override {
    DriveDescription description;
    std::string error;
    ASSERT_TRUE(ParseDriveDescription(
        "drive adapter=0 target=0 vendor=ODSIM product=USBDRIVE model=CDRW-4012A version=110B\n"
        "fault drive=0 kind=write effect=check first=2 times=1 key=4 asc=0x44 ascq=0\n"
        "fault drive=0 kind=read effect=hang first=1 times=1\n",
        &description, &error))
        << error;
    LayerPaths paths;
    paths.description = "unused";
    host_.Configure(description, paths);
    host_.SetRequestName("USB");
  }

  // Every command passes through the wrapper parser with tag 7, so the device receives what a host
  // would send; out is the host's data-out phase.
  BotAnswer Run(uint32_t length, bool in, std::vector<uint8_t> cdb, std::vector<uint8_t> out = {}) {
    const std::vector<uint8_t> bytes = Wrapper(7, length, in, cdb);
    CommandBlockWrapper cbw;
    EXPECT_TRUE(ParseCbw(bytes.data(), bytes.size(), &cbw));
    return device_.Execute(cbw, out);
  }
  // Layout of the vendor command: 0x33 0x0C, a sub-command, a 24-bit big-endian offset in bytes 3
  // to 5, a zero, a 16-bit big-endian length in bytes 7 and 8, then three fixed bytes.
  static std::vector<uint8_t> Vendor(uint8_t sub, uint32_t offset, uint32_t length) {
    return {0x33, 0x0C, sub, static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset), 0, static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length), 'V', 'T', 'X'};
  }
  // REQUEST SENSE as usb-storage sends it after a failed command.
  std::vector<uint8_t> Sense() {
    // Byte 4 asks for 18 bytes of fixed-format sense; REQUEST SENSE itself must pass even right
    // after a failure.
    const BotAnswer a = Run(18, true, {0x03, 0, 0, 0, 18, 0});
    EXPECT_EQ(a.status, kCswPassed);
    return a.data_in;
  }

  // Members are built in declaration order: trace_ before host_, which writes to it, and host_
  // before device_, which refers to it.
  MemoryTrace trace_;
  SimPassThroughHost host_{trace_, nullptr};
  BulkOnlyDevice device_{host_, 0};
};

TEST_F(BulkOnlyDeviceTest, DataInIsAsLongAsAnnouncedWithTheResidueOfWhatTheDriveGave) {
  // INQUIRY asking for more than the drive's 96 bytes of standard data.
  const BotAnswer a = Run(255, true, {0x12, 0, 0, 0, 255, 0});
  // The drive gives kInquiryDataLength bytes, so the residue is 255 minus that (159 for 96 bytes),
  // yet the data phase stays 255 bytes long, padded with zeros as byte 200 shows.
  EXPECT_EQ(a.status, kCswPassed);
  ASSERT_EQ(a.data_in.size(), 255u);
  EXPECT_EQ(a.residue, 255u - kInquiryDataLength);
  // Bytes 8 to 15 of the inquiry data hold the vendor, padded with spaces to eight characters.
  EXPECT_EQ(std::string(a.data_in.begin() + 8, a.data_in.begin() + 16), "ODSIM   ");
  EXPECT_EQ(a.data_in[200], 0);
}

TEST_F(BulkOnlyDeviceTest, TwelveByteVendorWriteReachesTheDriveWhole) {
  std::vector<uint8_t> chunk(1024);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7);
  const BotAnswer a = Run(1024, false, Vendor(0xF1, 0x400, 1024), chunk);
  EXPECT_EQ(a.status, kCswPassed);
  EXPECT_EQ(a.residue, 0u);
  EXPECT_TRUE(a.data_in.empty());
  // Offset 0x400 plus 1024 bytes ends at 0x800, so the buffer must reach that length before the
  // comparison.
  const std::vector<uint8_t>& buffer = host_.drive(0).buffer();
  ASSERT_GE(buffer.size(), 0x800u);
  EXPECT_EQ(0, std::memcmp(buffer.data() + 0x400, chunk.data(), chunk.size()));
  ASSERT_FALSE(trace_.lines.empty());
  // The trace's last line must hold all 12 command bytes in hex: 33 0C F1, offset 000400, a zero,
  // length 0400 and the three fixed bytes, so no byte was dropped on the way.
  EXPECT_NE(trace_.lines.back().find("USB ha=0 target=0 lun=0 flags=0x50 cdb=330CF1000400000400565458 "),
            std::string::npos)
      << trace_.lines.back();
}

TEST_F(BulkOnlyDeviceTest, FailureGivesItsSenseOnceToRequestSense) {
  std::vector<uint8_t> chunk(1024, 0x5A);
  // The first write passes because the fault starts at the second; the failed one reports all 1024
  // announced bytes as residue.
  EXPECT_EQ(Run(1024, false, Vendor(0xF1, 0, 1024), chunk).status, kCswPassed);
  const BotAnswer failed = Run(1024, false, Vendor(0xF1, 0x400, 1024), chunk);
  EXPECT_EQ(failed.status, kCswFailed);
  EXPECT_EQ(failed.residue, 1024u);
  std::vector<uint8_t> sense = Sense();
  ASSERT_EQ(sense.size(), 18u);
  // 0x70 is the response code of fixed-format current sense; the key is the low nibble of byte 2
  // and the additional sense code is byte 12.
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2] & 0x0F, 0x04);
  EXPECT_EQ(sense[12], 0x44);
  sense = Sense();  // asked again: nothing is pending any more
  EXPECT_EQ(sense[2] & 0x0F, 0x00);
  EXPECT_EQ(sense[12], 0x00);
}

TEST_F(BulkOnlyDeviceTest, TestUnitReadyReportsNoDisc) {
  const BotAnswer a = Run(0, false, {0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(a.status, kCswFailed);
  const std::vector<uint8_t> sense = Sense();
  // TEST UNIT READY fails with not ready and ASC 0x3A, the standard SCSI code for medium not
  // present.
  EXPECT_EQ(sense[2] & 0x0F, kSenseKeyNotReady);
  EXPECT_EQ(sense[12], 0x3A);
}

TEST_F(BulkOnlyDeviceTest, FailedDataInCommandSendsZerosWithFullResidue) {
  // GET CONFIGURATION, which the drive does not know: refused.
  const BotAnswer a = Run(64, true, {0x46, 0, 0, 0, 0, 0, 0, 0, 64, 0});
  // A refused data-in command still sends the full 64 announced bytes, all zero, and counts all of
  // them as residue.
  EXPECT_EQ(a.status, kCswFailed);
  EXPECT_EQ(a.residue, 64u);
  EXPECT_EQ(a.data_in, std::vector<uint8_t>(64, 0));
  EXPECT_EQ(Sense()[2] & 0x0F, kSenseKeyIllegalRequest);
}

TEST_F(BulkOnlyDeviceTest, HungCommandIsNotAnswered) {
  // This first data-in vendor command meets the description's read fault, so the answer is marked
  // hung instead of giving a status.
  const BotAnswer a = Run(1024, true, Vendor(0xF2, 0, 1024));
  EXPECT_TRUE(a.hung);
}

}  // namespace
}  // namespace odflash::sim
