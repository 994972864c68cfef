// What both back ends must do alike: results against the virtual drive byte
// for byte, the retry rules, the sense texts kept, the vendor byte 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

class CommandExecutionTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }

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
  const uint8_t expected_cdb[12] = {0x12, 0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(rig_.drive.trace()[0].cdb, expected_cdb, 12));
  EXPECT_EQ(rig_.drive.trace()[0].direction, sim::DataDirection::kIn);
  EXPECT_EQ(rig_.drive.trace()[0].length, 56u);
  EXPECT_EQ(rig_.boxes.count(), 0u);
}

TEST_P(CommandExecutionTest, WrittenChunkReadsBackByteForByte) {
  std::vector<uint8_t> chunk(1024);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk.data(), 0x1400, 1024, kModeData), 1);
  std::vector<uint8_t> back(1024, 0);
  ASSERT_EQ(ReadBufferCommand(rig_.transport, back.data(), 0x1400, 1024, kModeData), 1);
  EXPECT_EQ(back, chunk);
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
  EXPECT_EQ(rig_.drive.trace()[3].direction, sim::DataDirection::kNone);
  EXPECT_EQ(rig_.drive.program_count(), 1);
}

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
  EXPECT_EQ(info[16], 0xAA);
}

// Sense codes after which the command counts as done, on the first attempt.
class SuccessSenseTest
    : public ::testing::TestWithParam<std::tuple<Backend, uint8_t, uint8_t>> {};

TEST_P(SuccessSenseTest, EndsAtOnceWithSuccess) {
  TransportRig rig(std::get<0>(GetParam()));
  ASSERT_TRUE(rig.Ready());
  sim::Fault fault;
  fault.kind = sim::CommandKind::kInquiry;
  fault.effect = sim::FaultEffect::kCheckCondition;
  fault.times = -1;
  fault.sense_key = 0x06;
  fault.asc = std::get<1>(GetParam());
  fault.ascq = std::get<2>(GetParam());
  rig.drive.AddFault(fault);
  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig.transport, inquiry, sizeof inquiry), 1);
  EXPECT_EQ(rig.drive.trace().size(), 1u);
  EXPECT_TRUE(rig.kernel.sleeps().empty());
  EXPECT_EQ(rig.boxes.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BothBackEnds, SuccessSenseTest,
    ::testing::Combine(::testing::Values(Backend::kAspi, Backend::kPassThrough),
                       ::testing::Values(uint8_t{0x28}, uint8_t{0x29}),
                       ::testing::Values(uint8_t{0x00})),
    [](const auto& info) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X%02X", std::get<1>(info.param), std::get<2>(info.param));
      return BackendName(std::get<0>(info.param)) + "_" + code;
    });

INSTANTIATE_TEST_SUITE_P(
    BothBackEnds3A13, SuccessSenseTest,
    ::testing::Combine(::testing::Values(Backend::kAspi, Backend::kPassThrough),
                       ::testing::Values(uint8_t{0x3A}), ::testing::Values(uint8_t{0x13})),
    [](const auto& info) { return BackendName(std::get<0>(info.param)); });

TEST_P(CommandExecutionTest, PowerOnResetOnFirstAttemptIsSuccessWithoutRetry) {
  AddFault(sim::FaultEffect::kUnitAttention, 1);
  EXPECT_EQ(Inquiry(), 1);
  EXPECT_EQ(Attempts(), 1u);
}

TEST_P(CommandExecutionTest, BecomingReadyEveryTimeTakesFiveAttemptsWithPauses) {
  AddFault(sim::FaultEffect::kNotReady, -1);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_EQ(Attempts(), 5u);
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>(5, 3000));
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Not ready in progress of become ready");
  EXPECT_EQ(rig_.boxes.count(), 0u);  // the final failure is the caller's to report
}

TEST_P(CommandExecutionTest, BecomingReadyTwiceThenGoodSucceedsOnTheThirdAttempt) {
  AddFault(sim::FaultEffect::kNotReady, 2);
  EXPECT_EQ(Inquiry(), 1);
  EXPECT_EQ(Attempts(), 3u);
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>(2, 3000));
  EXPECT_EQ(rig_.kernel.NowMs(), 6000u);
}

TEST_P(CommandExecutionTest, OtherCheckConditionRetriesFiveTimesWithoutPause) {
  AddFault(sim::FaultEffect::kCheckCondition, -1, 0x05, 0x24, 0x00);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_EQ(Attempts(), 5u);
  EXPECT_TRUE(rig_.kernel.sleeps().empty());
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Invalid field in command packet");
}

TEST_P(CommandExecutionTest, LastSenseMessageHoldsTheLastDecodedCode) {
  sim::Fault first;
  first.kind = sim::CommandKind::kInquiry;
  first.sense_key = 0x04;
  first.asc = 0x40;
  first.ascq = 0x81;
  first.times = 4;
  rig_.drive.AddFault(first);
  sim::Fault last = first;
  last.asc = 0x4D;
  last.ascq = 0x0A;
  last.first = 5;
  rig_.drive.AddFault(last);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Tagged overlapped commands 0A");
}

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
