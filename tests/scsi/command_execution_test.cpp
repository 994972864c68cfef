// What both back ends must do alike: results against the virtual drive byte
// for byte, the retry rules, the sense texts kept, the vendor byte 1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

// Each test runs once per back end; the rig is built from the test parameter, so the same
// expectations hold for the ASPI and pass-through paths. The 56-byte inquiry buffer starts zeroed
// in every test.
class CommandExecutionTest : public ::testing::TestWithParam<Backend> {
 protected:
  // A rig that failed to come up stops the test here, before any command is sent.
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }

  // Adds one fault to the virtual drive, aimed at inquiries unless told otherwise. The sense
  // fields default to zero, which CodeWithoutTextLeavesAnEmptyMessage relies on for its not-ready
  // fault.
  void AddFault(sim::FaultEffect effect, int times, uint8_t key = 0, uint8_t asc = 0,
                uint8_t ascq = 0, sim::CommandKind kind = sim::CommandKind::kInquiry) {
    sim::Fault fault;
    fault.kind = kind;
    fault.effect = effect;
    fault.times = times;
    fault.sense_key = key;
    fault.asc = asc;
    fault.ascq = ascq;
    rig_.drive.AddFault(fault);
  }
  int Inquiry() { return InquiryCommand(rig_.transport, inquiry_, sizeof inquiry_); }
  // Counts the commands that actually reached the drive, one trace entry for each attempt the
  // transport delivered.
  size_t Attempts() const { return rig_.drive.trace().size(); }

  TransportRig rig_{GetParam()};
  uint8_t inquiry_[56] = {};
};

TEST_P(CommandExecutionTest, InquiryReturnsTheDrivesIdentity) {
  ASSERT_EQ(Inquiry(), 1);
  EXPECT_EQ(inquiry_[0], kDtypeCdrom);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry_) + 8, 8), "ODVENDOR");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry_) + 16, 16), "CD-RW TESTDRIVE ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry_) + 32, 4), "1.10");
  ASSERT_EQ(Attempts(), 1u);
  // Opcode 0x12 with the allocation length 56 in byte 4; every other byte of the 12 is zero.
  const uint8_t expected_cdb[12] = {0x12, 0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(rig_.drive.trace()[0].cdb, expected_cdb, 12));
  EXPECT_EQ(rig_.drive.trace()[0].direction, sim::DataDirection::kIn);
  EXPECT_EQ(rig_.drive.trace()[0].length, 56u);
  EXPECT_EQ(rig_.boxes.count(), 0u);
}

TEST_P(CommandExecutionTest, WrittenChunkReadsBackByteForByte) {
  std::vector<uint8_t> chunk(1024);
  // Each byte is i*7+3 cut to 8 bits, so neighbouring bytes differ; for example i=37 gives 262,
  // which is stored as 6.
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk.data(), 0x1400, 1024, kModeData), 1);
  std::vector<uint8_t> back(1024, 0);
  ASSERT_EQ(ReadBufferCommand(rig_.transport, back.data(), 0x1400, 1024, kModeData), 1);
  EXPECT_EQ(back, chunk);
  // Checks the drive's own memory at 0x1400 as well, so a read that only echoed the write would
  // still fail.
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), rig_.drive.buffer().begin() + 0x1400));
  EXPECT_EQ(rig_.drive.trace()[0].direction, sim::DataDirection::kOut);
  EXPECT_EQ(rig_.drive.trace()[1].direction, sim::DataDirection::kIn);
}

TEST_P(CommandExecutionTest, VendorCommandsCarryTheBackEndsByteOne) {
  uint8_t info[16] = {};
  ASSERT_EQ(ReadVendorInfoCommand(rig_.transport, info, sizeof info), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 2, 10), "CDRW-4012A");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info) + 12, 4), "110B");
  uint8_t chunk[4] = {1, 2, 3, 4};
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk, 0, 4, kModeData), 1);
  ASSERT_EQ(ReadBufferCommand(rig_.transport, chunk, 0, 4, kModeData), 1);
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk, 0, 0, kModeUpdate), 1);

  // Byte 1 of every vendor CDB depends on the back end: 0x6C on ASPI and 0x0C on pass-through.
  const uint8_t byte1 = GetParam() == Backend::kAspi ? 0x6C : 0x0C;
  ASSERT_EQ(Attempts(), 4u);
  for (const sim::TraceEntry& sent : rig_.drive.trace()) {
    EXPECT_EQ(sent.cdb[0], 0x33);
    EXPECT_EQ(sent.cdb[1], byte1);
    // The buffer commands end in "VTX"; the vendor-information command not.
    const bool buffer_command = sent.cdb[2] != 0xF0;
    EXPECT_EQ(sent.cdb[9], buffer_command ? 'V' : 0);
    EXPECT_EQ(sent.cdb[10], buffer_command ? 'T' : 0);
    EXPECT_EQ(sent.cdb[11], buffer_command ? 'X' : 0);
  }
  // The fourth command is the update order with length 0, so it has no data phase.
  EXPECT_EQ(rig_.drive.trace()[3].direction, sim::DataDirection::kNone);
  // Of the four commands, only the update order made the drive program.
  EXPECT_EQ(rig_.drive.program_count(), 1);
}

// The length goes into CDB byte 8 alone: 256 & 0xFF is 0, so nothing is transferred, while 16 goes
// as 0x10 and transfers 16 bytes.
TEST_P(CommandExecutionTest, VendorInfoLengthIsOneByteWide) {
  uint8_t info[256];
  std::memset(info, 0xAA, sizeof info);
  ASSERT_EQ(ReadVendorInfoCommand(rig_.transport, info, 256), 1);
  ASSERT_EQ(Attempts(), 1u);
  EXPECT_EQ(rig_.drive.trace()[0].cdb[8], 0);
  EXPECT_EQ(rig_.drive.trace()[0].length, 0u);
  EXPECT_EQ(rig_.drive.trace()[0].result.transferred, 0u);
  EXPECT_EQ(info[2], 0xAA);  // nothing was transferred

  ASSERT_EQ(ReadVendorInfoCommand(rig_.transport, info, 16), 1);
  EXPECT_EQ(rig_.drive.trace()[1].cdb[8], 0x10);
  EXPECT_EQ(rig_.drive.trace()[1].result.transferred, 16u);
  EXPECT_EQ(info[2], 'C');
  // The transfer stopped after 16 bytes, so the byte just past it keeps its fill.
  EXPECT_EQ(info[16], 0xAA);
}

// The attempt rules, one row each: what the drive answers, and what the
// command layer makes of it on either back end: the result, the commands
// that reached the drive, the 3-second pauses and the sense text kept.
struct RetryRow {
  // Becomes part of the generated test name, so every row needs a distinct name made only of
  // identifier characters.
  const char* name;
  sim::FaultEffect effect;
  int times;  // -1: every attempt
  uint8_t key, asc, ascq;
  // The value InquiryCommand must return: 1 for done, 0 for failed.
  int result;
  // The number of entries expected in the drive's trace.
  size_t attempts;
  // The number of 3000 ms sleeps expected; the clock must then stand at pauses × 3000.
  size_t pauses;
  const char* last_sense;  // nullptr: not examined
};

// Worked row: BecomingReadyTwiceThenGood answers not-ready twice, each answer followed by a pause,
// and then succeeds. That gives 3 attempts, 2 pauses and a clock of 6000 ms.
const RetryRow kRetryRows[] = {
    // Counted as done on the first attempt, without a pause or a box.
    {"PowerOnResetOnce", sim::FaultEffect::kUnitAttention, 1, 0, 0, 0, 1, 1, 0, nullptr},
    {"Sense2800", sim::FaultEffect::kCheckCondition, -1, 0x06, 0x28, 0x00, 1, 1, 0, nullptr},
    {"Sense2900", sim::FaultEffect::kCheckCondition, -1, 0x06, 0x29, 0x00, 1, 1, 0, nullptr},
    {"Sense3A13", sim::FaultEffect::kCheckCondition, -1, 0x06, 0x3A, 0x13, 1, 1, 0, nullptr},
    // Becoming ready: a pause after each attempt, five attempts at most.
    {"BecomingReadyEveryTime", sim::FaultEffect::kNotReady, -1, 0, 0, 0, 0, 5, 5,
     "Not ready in progress of become ready"},
    {"BecomingReadyTwiceThenGood", sim::FaultEffect::kNotReady, 2, 0, 0, 0, 1, 3, 2, nullptr},
    // Any other check condition: five attempts without a pause.
    {"OtherCheckCondition", sim::FaultEffect::kCheckCondition, -1, 0x05, 0x24, 0x00, 0, 5, 0,
     "Invalid field in command packet"},
    {"OtherCheckConditionTwiceThenGood", sim::FaultEffect::kCheckCondition, 2, 0x05, 0x24, 0x00, 1, 3, 0,
     nullptr},
};

// Takes a tuple parameter and builds its own rig inside the test, because the fixture above is
// parameterised by the back end alone.
class RetryRules : public ::testing::TestWithParam<std::tuple<Backend, RetryRow>> {};

TEST_P(RetryRules, ResultAttemptsPausesAndSenseText) {
  const RetryRow& row = std::get<1>(GetParam());
  // A fresh rig for each case starts the clock, the sleep list and the drive trace from empty.
  TransportRig rig(std::get<0>(GetParam()));
  ASSERT_TRUE(rig.Ready());
  sim::Fault fault;
  fault.kind = sim::CommandKind::kInquiry;
  fault.effect = row.effect;
  fault.times = row.times;
  fault.sense_key = row.key;
  fault.asc = row.asc;
  fault.ascq = row.ascq;
  rig.drive.AddFault(fault);

  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig.transport, inquiry, sizeof inquiry), row.result);
  EXPECT_EQ(rig.drive.trace().size(), row.attempts);
  // The exact list of sleeps is compared, not only its length, so a pause of another length or an
  // extra pause fails the test.
  EXPECT_EQ(rig.kernel.sleeps(), std::vector<uint32_t>(row.pauses, 3000));
  EXPECT_EQ(rig.kernel.NowMs(), row.pauses * 3000u);
  if (row.last_sense != nullptr) {
    EXPECT_EQ(rig.transport.LastSenseMessage(), row.last_sense);
  }
  EXPECT_EQ(rig.boxes.count(), 0u);  // a final failure is the caller's to report
}

// Runs 2 back ends × 8 rows = 16 cases.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, RetryRules,
                         ::testing::Combine(::testing::Values(Backend::kAspi, Backend::kPassThrough),
                                            ::testing::ValuesIn(kRetryRows)),
                         [](const auto& info) {
                           return BackendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// The first fault covers attempts 1 to 4 and the second takes over from attempt 5 with another
// ASC/ASCQ. The kept text must come from the fifth and last attempt, not from an earlier one.
TEST_P(CommandExecutionTest, LastSenseMessageHoldsTheLastDecodedCode) {
  sim::Fault first;
  first.kind = sim::CommandKind::kInquiry;
  first.sense_key = 0x04;
  first.asc = 0x40;
  first.ascq = 0x81;
  first.times = 4;
  rig_.drive.AddFault(first);
  // Copies the first fault and changes only the code and the attempt it starts at.
  sim::Fault last = first;
  last.asc = 0x4D;
  last.ascq = 0x0A;
  last.first = 5;
  rig_.drive.AddFault(last);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Tagged overlapped commands 0A");
}

// Once an attempt returns a code that has no text, the message becomes empty instead of keeping
// the earlier not-ready text.
TEST_P(CommandExecutionTest, CodeWithoutTextLeavesAnEmptyMessage) {
  AddFault(sim::FaultEffect::kNotReady, 1);  // a text first, to see it replaced
  AddFault(sim::FaultEffect::kCheckCondition, -1, 0x05, 0x99, 0x42);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "");
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CommandExecutionTest,
                         ::testing::Values(Backend::kAspi, Backend::kPassThrough),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace odflash::testing
