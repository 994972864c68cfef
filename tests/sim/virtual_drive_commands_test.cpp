// The drive's answer to each command: data, transfer lengths, refusals and
// the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

using test::Cdb;

// Turns a run of raw bytes into a string, NULs included, so fixed-width fields can be compared
// exactly.
std::string Bytes(const uint8_t* data, size_t count) { return std::string(reinterpret_cast<const char*>(data), count); }

// The buffer is 200 bytes filled with 0xAA and the allocation is 255, so 96 bytes move: the
// smallest of 255, 200 and 96.
TEST(VirtualDriveInquiry, DataHoldsTypeAndPaddedIdentityAndZerosElsewhere) {
  VirtualDrive drive(test::SampleIdentity());
  std::vector<uint8_t> data(200, 0xAA);
  const Cdb cdb = test::InquiryCdb(255);
  const CommandResult result = drive.Execute(cdb.data(), DataDirection::kIn, data.data(), 200);

  EXPECT_EQ(result.scsi_status, 0);
  EXPECT_EQ(result.transferred, 96u);
  // Byte 0 holds the identity's device type, which is 5 in the sample identity.
  EXPECT_EQ(data[0], 5);
  // Vendor is padded with spaces to 8 bytes at offset 8, product to 16 at offset 16, and revision
  // takes 4 at offset 32.
  EXPECT_EQ(Bytes(&data[8], 8), "VENDOR  ");
  EXPECT_EQ(Bytes(&data[16], 16), "CD-RW XYZ       ");
  EXPECT_EQ(Bytes(&data[32], 4), "1.00");
  for (int i : {1, 2, 3, 4, 5, 6, 7}) {
    EXPECT_EQ(data[i], 0) << "byte " << i;
  }
  // Every byte after the revision up to 96 is zero, and every byte from 1 to 7 is zero too.
  for (int i = 36; i < 96; ++i) {
    EXPECT_EQ(data[i], 0) << "byte " << i;
  }
  EXPECT_EQ(data[96], 0xAA) << "nothing written past the 96 bytes of data";
}

TEST(VirtualDriveInquiry, OtherDeviceTypeIsReported) {
  DriveIdentity identity = test::SampleIdentity();
  identity.device_type = 0;
  VirtualDrive drive(identity);
  // Only byte 0 starts as 0xAA and the rest are zero, so reading 0 there proves the device type
  // was written.
  uint8_t data[56] = {0xAA};
  const Cdb cdb = test::InquiryCdb(56);
  drive.Execute(cdb.data(), DataDirection::kIn, data, sizeof data);
  EXPECT_EQ(data[0], 0);
}

// Both transfer suites share this shape; expected is the byte count the result must report.
struct TransferCase {
  uint8_t length_byte;  // allocation length (INQUIRY byte 4) or vendor block length (byte 8)
  uint32_t host_length;
  uint32_t expected;
};

class InquiryTransfer : public ::testing::TestWithParam<TransferCase> {};

TEST_P(InquiryTransfer, MovesTheSmallestOfAllocationHostLengthAnd96) {
  const TransferCase c = GetParam();
  VirtualDrive drive(test::SampleIdentity());
  // The buffer is 8 bytes longer than the length given to the drive, so a write past host_length
  // is caught by the 0xAA check.
  std::vector<uint8_t> data(c.host_length + 8, 0xAA);
  const Cdb cdb = test::InquiryCdb(c.length_byte);
  const CommandResult result = drive.Execute(cdb.data(), DataDirection::kIn, data.data(), c.host_length);
  EXPECT_EQ(result.scsi_status, 0);
  EXPECT_EQ(result.transferred, c.expected);
  for (size_t i = c.expected; i < data.size(); ++i) {
    ASSERT_EQ(data[i], 0xAA) << "byte " << i << " touched";
  }
  // With nothing transferred, byte 0 keeps its 0xAA filler, so the device type is checked only
  // when bytes moved.
  if (c.expected > 0) {
    EXPECT_EQ(data[0], 5);
  }
}

// {20,56,20}: the allocation caps the transfer. {255,200,96}: the 96 bytes of data cap it.
// {0,56,0} and {56,0,0}: a zero allocation or a zero host length moves nothing and still returns
// GOOD.
INSTANTIATE_TEST_SUITE_P(Lengths, InquiryTransfer,
                         ::testing::Values(TransferCase{56, 56, 56}, TransferCase{255, 56, 56},
                                           TransferCase{20, 56, 20}, TransferCase{255, 200, 96},
                                           TransferCase{96, 96, 96}, TransferCase{0, 56, 0},
                                           TransferCase{56, 0, 0}));

class VendorInfoTransfer : public ::testing::TestWithParam<TransferCase> {};

// The length for the 16-byte vendor block comes from CDB byte 8; it is capped by the host length
// and by 16. For example, {16,4,4} moves only 4 bytes.
TEST_P(VendorInfoTransfer, MovesTheSmallestOfByte8HostLengthAnd16) {
  const TransferCase c = GetParam();
  VirtualDrive drive(test::SampleIdentity());
  std::vector<uint8_t> data(c.host_length + 8, 0xAA);
  const Cdb cdb = test::VendorInfoCdb(c.length_byte);
  const CommandResult result = drive.Execute(cdb.data(), DataDirection::kIn, data.data(), c.host_length);
  EXPECT_EQ(result.scsi_status, 0);
  EXPECT_EQ(result.transferred, c.expected);
  for (size_t i = c.expected; i < data.size(); ++i) {
    ASSERT_EQ(data[i], 0xAA) << "byte " << i << " touched";
  }
}

// Byte 8 = 0 is what a request for 256 bytes becomes: nothing moves.
INSTANTIATE_TEST_SUITE_P(Lengths, VendorInfoTransfer,
                         ::testing::Values(TransferCase{16, 16, 16}, TransferCase{0, 0, 0},
                                           TransferCase{8, 16, 8}, TransferCase{255, 16, 16},
                                           TransferCase{16, 4, 4}, TransferCase{255, 100, 16}));

// Byte 1 values 0x6C and 0x0C are both accepted and give the same block. Bytes 0 and 1 are zero,
// then 10 model bytes, then 4 version bytes.
TEST(VirtualDriveVendorInfo, BlockHoldsModelAndVersionAfterTwoUnusedBytes) {
  VirtualDrive drive(test::SampleIdentity());
  uint8_t block[16];
  // The 0xAA fill shows that bytes 0 and 1 really are written as zero, not left untouched.
  std::memset(block, 0xAA, sizeof block);
  for (uint8_t byte1 : {uint8_t{0x6C}, uint8_t{0x0C}}) {
    const Cdb cdb = test::VendorInfoCdb(16, byte1);
    const CommandResult result = drive.Execute(cdb.data(), DataDirection::kIn, block, 16);
    ASSERT_EQ(result.scsi_status, 0) << "byte 1 " << int{byte1};
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(Bytes(block + 2, 10), "K52R-T    ");
    EXPECT_EQ(Bytes(block + 12, 4), "115K");
  }
}

// Fields are fitted to fixed widths: "A" becomes 8 bytes, the long product is cut to 16, and an
// empty revision becomes four spaces. A 10-byte model keeps its NULs.
TEST(VirtualDriveIdentity, PadsShortFieldsCutsLongOnesAndKeepsRawBytes) {
  DriveIdentity identity;
  identity.vendor = "A";
  identity.product = std::string("PRODUCT-NAME-TOO-LONG");
  identity.revision = "";
  identity.model = std::string("K52R-T\0\0\0\0", 10);
  identity.version = std::string("11\0", 3);
  VirtualDrive drive(identity);

  EXPECT_EQ(drive.identity().vendor, "A       ");
  EXPECT_EQ(drive.identity().product, "PRODUCT-NAME-TOO");
  EXPECT_EQ(drive.identity().revision, "    ");
  EXPECT_EQ(drive.identity().model, std::string("K52R-T\0\0\0\0", 10));
  // The 3-byte version "11\0" is padded with one space to 4. A NUL does not end a field, so only
  // missing length is filled.
  EXPECT_EQ(drive.identity().version, std::string("11\0 ", 4));

  uint8_t block[16] = {};
  const Cdb cdb = test::VendorInfoCdb(16);
  drive.Execute(cdb.data(), DataDirection::kIn, block, 16);
  EXPECT_EQ(Bytes(block + 2, 10), std::string("K52R-T\0\0\0\0", 10));
}

// One command against a drive that holds a written chunk at offset 0.
struct CommandCase {
  const char* name;
  Cdb cdb;
  DataDirection direction;
  uint32_t host_length;
  // When true, Execute gets nullptr instead of the vector's data.
  bool null_data;
  uint8_t status;
  // Expected sense key, ASC and ASCQ. Zeros mean no sense data.
  uint8_t key, asc, ascq;
  uint32_t transferred;
  // The kind the trace entry must carry, which is set even for refused commands.
  CommandKind kind;
};

// SCSI status GOOD and CHECK CONDITION.
constexpr uint8_t kGood = 0, kCheck = 2;
constexpr auto kIn = DataDirection::kIn;
constexpr auto kOut = DataDirection::kOut;
constexpr auto kNone = DataDirection::kNone;

// Sense key 5 is ILLEGAL REQUEST. ASC 0x24 (invalid field in CDB) covers a wrong direction, a null
// buffer, a wrong byte 1, an unsupported mode or a host offering fewer bytes than the CDB asks.
// ASC 0x21 covers offsets past the buffer; WritePastBufferEnd runs over by one byte. ASC 0x20
// (invalid opcode) covers unknown commands. A host offering more than the CDB length moves only
// the CDB length, and a zero-length write with no buffer succeeds.
const CommandCase kCommandCases[] = {
    {"InquiryDataOut", test::InquiryCdb(56), kOut, 56, false, kCheck, 5, 0x24, 0, 0, CommandKind::kInquiry},
    {"InquiryNoData", test::InquiryCdb(56), kNone, 0, true, kCheck, 5, 0x24, 0, 0, CommandKind::kInquiry},
    {"InquiryNullBuffer", test::InquiryCdb(56), kIn, 56, true, kCheck, 5, 0x24, 0, 0, CommandKind::kInquiry},
    {"VendorInfoPassThroughByte", test::VendorInfoCdb(16, 0x0C), kIn, 16, false, kGood, 0, 0, 0, 16,
     CommandKind::kReadVendorInfo},
    {"VendorInfoWrongByte1", test::VendorInfoCdb(16, 0x6D), kIn, 16, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kReadVendorInfo},
    {"VendorInfoDataOut", test::VendorInfoCdb(16), kOut, 16, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kReadVendorInfo},
    {"Write", test::WriteCdb(0, 1024), kOut, 1024, false, kGood, 0, 0, 0, 1024, CommandKind::kWriteBuffer},
    {"WritePassThroughByte", test::VendorCdb(0xF1, 0, 0, 1024, 0x0C), kOut, 1024, false, kGood, 0, 0, 0, 1024,
     CommandKind::kWriteBuffer},
    {"WriteWrongByte1", test::VendorCdb(0xF1, 0, 0, 1024, 0x00), kOut, 1024, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kWriteBuffer},
    {"WriteDataIn", test::WriteCdb(0, 1024), kIn, 1024, false, kCheck, 5, 0x24, 0, 0, CommandKind::kWriteBuffer},
    {"WriteNoData", test::WriteCdb(0, 1024), kNone, 0, true, kCheck, 5, 0x24, 0, 0, CommandKind::kWriteBuffer},
    {"WriteHostOffersLess", test::WriteCdb(0, 1024), kOut, 512, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kWriteBuffer},
    {"WriteHostOffersMore", test::WriteCdb(0, 1024), kOut, 4096, false, kGood, 0, 0, 0, 1024,
     CommandKind::kWriteBuffer},
    {"WriteZeroLength", test::WriteCdb(0x400, 0), kOut, 0, true, kGood, 0, 0, 0, 0, CommandKind::kWriteBuffer},
    {"WriteEndingAtBufferEnd", test::WriteCdb(kDriveBufferSize - 1024, 1024), kOut, 1024, false, kGood, 0, 0, 0,
     1024, CommandKind::kWriteBuffer},
    {"WritePastBufferEnd", test::WriteCdb(kDriveBufferSize - 1023, 1024), kOut, 1024, false, kCheck, 5, 0x21, 0,
     0, CommandKind::kWriteBuffer},
    {"WriteFarOffset", test::WriteCdb(0xFFFFFF, 1), kOut, 1, false, kCheck, 5, 0x21, 0, 0,
     CommandKind::kWriteBuffer},
    {"WriteOtherMode", test::WriteCdb(0, 1024, 0x81), kOut, 1024, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kWriteBuffer},
    {"Read", test::ReadCdb(0, 1024), kIn, 1024, false, kGood, 0, 0, 0, 1024, CommandKind::kReadBuffer},
    {"ReadDataOut", test::ReadCdb(0, 1024), kOut, 1024, false, kCheck, 5, 0x24, 0, 0, CommandKind::kReadBuffer},
    {"ReadNullBuffer", test::ReadCdb(0, 1024), kIn, 1024, true, kCheck, 5, 0x24, 0, 0, CommandKind::kReadBuffer},
    {"ReadPastBufferEnd", test::ReadCdb(kDriveBufferSize, 1), kIn, 1, false, kCheck, 5, 0x21, 0, 0,
     CommandKind::kReadBuffer},
    {"ReadOtherMode", test::ReadCdb(0, 1024, 0x02), kIn, 1024, false, kCheck, 5, 0x24, 0, 0,
     CommandKind::kReadBuffer},
    {"UpdateOrderWithDataOut", test::UpdateCdb(0x80), kOut, 0, true, kCheck, 5, 0x24, 0, 0,
     CommandKind::kUpdateOrder},
    {"UpdateOrderWrongByte1", test::VendorCdb(0xF1, 0, 0x80, 0, 0x6B), kNone, 0, true, kCheck, 5, 0x24, 0, 0,
     CommandKind::kUpdateOrder},
    {"UpdateOrder", test::UpdateCdb(0x80), kNone, 0, true, kGood, 0, 0, 0, 0, CommandKind::kUpdateOrder},
    {"UpdateOrder4k", test::UpdateCdb(0x40), kNone, 0, true, kGood, 0, 0, 0, 0, CommandKind::kUpdateOrder},
    {"TestUnitReady", Cdb{}, kNone, 0, true, kCheck, 5, 0x20, 0, 0, CommandKind::kOther},
    {"Read10", Cdb{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, kIn, 2048, false, kCheck, 5, 0x20, 0, 0,
     CommandKind::kOther},
    {"UnknownSubCommand", test::VendorCdb(0xF3, 0, 0, 16), kIn, 16, false, kCheck, 5, 0x20, 0, 0,
     CommandKind::kOther},
};

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, ResultAndTraceEntry) {
  const CommandCase& c = GetParam();
  VirtualDrive drive(test::SampleIdentity());
  // The chunk written first gives the reads data and the update-order cases something to program.
  // Clearing the trace leaves only the case's own command in it.
  ASSERT_EQ(test::Write(drive, 0, test::Pattern(1024, 1)).scsi_status, 0);
  drive.ClearTrace();

  std::vector<uint8_t> data(c.host_length, 0);
  // Data-out cases send patterned bytes. Other cases get a zeroed buffer of host_length bytes.
  if (c.direction == kOut) data = test::Pattern(c.host_length, 2);
  const CommandResult result =
      drive.Execute(c.cdb.data(), c.direction, c.null_data ? nullptr : data.data(), c.host_length);

  EXPECT_EQ(result.scsi_status, c.status);
  EXPECT_EQ(result.sense_key, c.key);
  EXPECT_EQ(result.asc, c.asc);
  EXPECT_EQ(result.ascq, c.ascq);
  EXPECT_EQ(result.transferred, c.transferred);
  // No fault is added, so no case may report a hang.
  EXPECT_FALSE(result.hung);

  ASSERT_EQ(drive.trace().size(), 1u);
  const TraceEntry& entry = drive.trace()[0];
  // The trace keeps the whole 12-byte CDB, the host direction and host length as given, and the
  // result.
  EXPECT_EQ(std::memcmp(entry.cdb, c.cdb.data(), 12), 0);
  EXPECT_EQ(entry.kind, c.kind);
  EXPECT_EQ(entry.direction, c.direction);
  EXPECT_EQ(entry.length, c.host_length);
  EXPECT_EQ(entry.result.scsi_status, result.scsi_status);
  EXPECT_EQ(entry.result.asc, result.asc);
  EXPECT_EQ(entry.result.transferred, result.transferred);
}

// Each case's name becomes its test name, so every name must be unique and use only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// Writes with the wrong direction, and one with mode 0x01, are all refused. The high-water mark
// stays 0 and the first 1024 buffer bytes stay at their initial zero.
TEST(VirtualDriveBuffer, RefusedWritesLeaveTheBufferAlone) {
  VirtualDrive drive(test::SampleIdentity());
  std::vector<uint8_t> chunk = test::Pattern(1024, 5);
  for (DataDirection wrong : {kIn, kNone}) {
    const Cdb cdb = test::WriteCdb(0, 1024);
    drive.Execute(cdb.data(), wrong, chunk.data(), 1024);
  }
  const Cdb other_mode = test::WriteCdb(0, 1024, 0x01);
  drive.Execute(other_mode.data(), kOut, chunk.data(), 1024);
  EXPECT_EQ(drive.buffer_high_water(), 0u);
  for (uint32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(drive.buffer()[i], 0) << "byte " << i;
  }
}

// 0x12345 is an unaligned offset, and the second write directly follows the first. The high-water
// mark is the end of the last byte written: 0x12345 + 1024 + 1000.
TEST(VirtualDriveBuffer, ReadReturnsWhatWasWrittenAtTheSameOffset) {
  VirtualDrive drive(test::SampleIdentity());
  const std::vector<uint8_t> a = test::Pattern(1024, 1), b = test::Pattern(1000, 2);
  ASSERT_EQ(test::Write(drive, 0x12345, a).scsi_status, 0);
  ASSERT_EQ(test::Write(drive, 0x12345 + 1024, b).scsi_status, 0);
  std::vector<uint8_t> back(1024);
  ASSERT_EQ(test::Read(drive, 0x12345, &back).transferred, 1024u);
  EXPECT_EQ(back, a);
  back.assign(1000, 0);
  ASSERT_EQ(test::Read(drive, 0x12345 + 1024, &back).transferred, 1000u);
  EXPECT_EQ(back, b);
  EXPECT_EQ(drive.buffer_high_water(), 0x12345u + 2024u);
}

// The kind comes from the CDB alone. Subcommand 0xF1 with length 0 and mode 0x80 or 0x40 is the
// update order, but 0xF1 with mode 0x81 and a length stays a buffer write. 0xF2 stays a buffer
// read even with mode 0x80 and length 0. Subcommand 0xF4 and opcode 0 are other.
TEST(VirtualDriveClassify, KindFollowsOpcodeSubCommandAndMode) {
  const struct {
    Cdb cdb;
    CommandKind kind;
  } cases[] = {
      {test::InquiryCdb(56), CommandKind::kInquiry},
      {test::VendorInfoCdb(16), CommandKind::kReadVendorInfo},
      {test::WriteCdb(0, 1024), CommandKind::kWriteBuffer},
      {test::WriteCdb(0, 1024, 0x81), CommandKind::kWriteBuffer},
      {test::WriteCdb(0, 0, 0x80), CommandKind::kUpdateOrder},
      {test::WriteCdb(0, 0, 0x40), CommandKind::kUpdateOrder},
      {test::ReadCdb(0, 1024), CommandKind::kReadBuffer},
      {test::ReadCdb(0, 0, 0x80), CommandKind::kReadBuffer},
      {test::VendorCdb(0xF4, 0, 0, 0), CommandKind::kOther},
      {Cdb{0x00}, CommandKind::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VirtualDrive::Classify(c.cdb.data()), c.kind) << int{c.cdb[0]};
  }
}

TEST(VirtualDriveTrace, RecordsEveryCommandInOrderUntilCleared) {
  VirtualDrive drive(test::SampleIdentity());
  uint8_t inquiry[56];
  const Cdb inquiry_cdb = test::InquiryCdb(56);
  drive.Execute(inquiry_cdb.data(), kIn, inquiry, 56);
  test::Write(drive, 0, test::Pattern(1024, 1));
  const Cdb bogus = test::WriteCdb(0, 1024);
  // A write CDB sent with data-in direction is refused with 0x24 but still takes a trace entry.
  drive.Execute(bogus.data(), kIn, inquiry, 56);  // refused, still traced
  test::Update(drive, 0x40);

  const std::vector<TraceEntry>& trace = drive.trace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0].kind, CommandKind::kInquiry);
  EXPECT_EQ(trace[0].result.transferred, 56u);
  EXPECT_EQ(trace[1].kind, CommandKind::kWriteBuffer);
  EXPECT_EQ(trace[1].direction, kOut);
  EXPECT_EQ(trace[1].length, 1024u);
  EXPECT_EQ(trace[2].result.scsi_status, 2);
  EXPECT_EQ(trace[2].result.asc, 0x24);
  EXPECT_EQ(trace[3].kind, CommandKind::kUpdateOrder);
  // The CDB is stored as sent: byte 6 is the update mode and byte 9 is the first of the three
  // fixed trailing bytes that VendorCdb sets.
  EXPECT_EQ(trace[3].cdb[6], 0x40);
  EXPECT_EQ(trace[3].cdb[9], 0x56);

  drive.ClearTrace();
  EXPECT_TRUE(drive.trace().empty());
}

TEST(VirtualDriveLatency, EveryCompletedCommandIsDelayedOnce) {
  VirtualDrive drive(test::SampleIdentity());
  std::vector<uint32_t> delays;
  // The callback gets the configured microseconds once after each command that completes.
  drive.SetLatency(250, [&](uint32_t us) { delays.push_back(us); });
  uint8_t inquiry[56];
  const Cdb cdb = test::InquiryCdb(56);
  drive.Execute(cdb.data(), kIn, inquiry, 56);
  test::Write(drive, 0, test::Pattern(16, 1));
  EXPECT_EQ(delays, (std::vector<uint32_t>{250, 250}));

  // A hang fault on buffer writes makes the write report hung. The inquiry at 635 is another kind,
  // so it still completes.
  Fault hang;
  hang.kind = CommandKind::kWriteBuffer;
  hang.effect = FaultEffect::kHang;
  drive.AddFault(hang);
  EXPECT_TRUE(test::Write(drive, 0, test::Pattern(16, 1)).hung);
  EXPECT_EQ(delays.size(), 2u) << "a command that never completes has no latency";

  // With a latency of zero the callback is never called, even though one is installed.
  drive.SetLatency(0, [&](uint32_t us) { delays.push_back(us); });
  drive.Execute(cdb.data(), kIn, inquiry, 56);
  EXPECT_EQ(delays.size(), 2u) << "zero latency calls no delay";
}

}  // namespace
}  // namespace odflash::sim
