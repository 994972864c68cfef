// The pass-through back end: the record as sent, the time-out in seconds,
// the vendor byte rewrite, failed calls and their message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

// Drives single commands through the pass-through back end of a TransportRig and inspects the
// records that the fake pass-through logs for each call. The fixture discovers and selects the one
// drive in SetUp, and Request builds a raw INQUIRY-shaped request so a test can vary flags, buffer
// and length. Tests compare logged records field by field or byte for byte. They also check how
// failing calls count attempts, pause on the kernel's virtual clock, set the last sense message
// and show message boxes.
class PassThroughExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }

  // The request is zeroed first, so unset fields and CDB bytes go out as 0. CDB byte 4 holds the
  // length cut to 8 bits, so a length above 255 would wrap there while SRB_BufLen keeps the full
  // value.
  static SRB_ExecSCSICmd Request(uint8_t flags, uint8_t* buffer, uint32_t length) {
    SRB_ExecSCSICmd request;
    std::memset(&request, 0, sizeof request);
    request.CDBByte[0] = 0x12;
    request.CDBByte[4] = static_cast<uint8_t>(length);
    request.SRB_Flags = flags;
    request.SRB_BufPointer = buffer;
    request.SRB_BufLen = length;
    return request;
  }
  // at() throws on an index past the end of the log, which fails the test instead of reading
  // beyond it.
  const PassThroughRecord& Sent(size_t i) const { return rig_.pass_through.log().at(i).record; }

  TransportRig rig_{Backend::kPassThrough};
};

TEST_F(PassThroughExecutionTest, RecordIsBuiltFromTheRequest) {
  uint8_t data[56] = {};
  ASSERT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 1);
  ASSERT_EQ(rig_.pass_through.log().size(), 1u);
  const sim::PassThroughLogEntry& call = rig_.pass_through.log()[0];
  EXPECT_EQ(call.handle, rig_.pass_through.HandleOf(0));
  EXPECT_EQ(call.code, 0x4D014u);
  EXPECT_EQ(call.length, sizeof(PassThroughRecord));

  // Zeroing the expected record first lets the memcmp cover padding and every unset field, not
  // only the fields named below.
  PassThroughRecord expected;
  std::memset(&expected, 0, sizeof expected);
  expected.Length = 44;
  expected.CdbLength = 12;
  expected.SenseInfoLength = 32;
  expected.DataIn = 1;
  expected.DataTransferLength = 56;
  // InquiryCommand's time-out goes out as 1 whole second.
  expected.TimeOutValue = 1;
  expected.DataBuffer = data;
  expected.SenseInfoOffset = 48;
  expected.Cdb[0] = 0x12;
  expected.Cdb[4] = 56;
  EXPECT_EQ(0, std::memcmp(&call.record, &expected, sizeof expected));
}

TEST_F(PassThroughExecutionTest, DirectionFollowsTheRequestFlags) {
  struct Case {
    uint8_t flags;
    uint8_t data_in;
  };
  // Only flags 0x50 and 0x10 go out as data-out. Every other combination listed, 0x00 included, is
  // sent as data-in.
  const Case cases[] = {{0x48, 1}, {0x08, 1}, {0x40, 1}, {0x00, 1}, {0x50, 0}, {0x10, 0}};
  uint8_t data[4] = {};
  for (const Case& c : cases) {
    SRB_ExecSCSICmd request = Request(c.flags, data, 4);
    rig_.transport.ExecScsiCommand(request, 1000);
    // The flags are cast to int because a uint8_t would stream as a character.
    EXPECT_EQ(rig_.pass_through.log().back().record.DataIn, c.data_in) << "flags " << int{c.flags};
  }
}

TEST_F(PassThroughExecutionTest, RequestWithoutDataGoesAsDataInWithNullBufferAndItsLength) {
  // With flag 0x40, a null buffer and length 5, the record still says data-in and carries the
  // length 5 with the null buffer.
  SRB_ExecSCSICmd request = Request(0x40, nullptr, 5);
  rig_.transport.ExecScsiCommand(request, 30000);
  const PassThroughRecord& sent = Sent(0);
  EXPECT_EQ(sent.DataIn, 1);
  EXPECT_EQ(Field(sent.DataBuffer), nullptr);
  EXPECT_EQ(Field(sent.DataTransferLength), 5u);

  uint8_t ignored[8] = {};
  // A kModeUpdate write of length 0x20 goes out with a null buffer even though a real buffer is
  // passed. It is still marked data-in, with the 0x20 length and a 30 s time-out.
  WriteBufferCommand(rig_.transport, ignored, 0, 0x20, kModeUpdate);
  const PassThroughRecord& order = rig_.pass_through.log().back().record;
  EXPECT_EQ(order.DataIn, 1);
  EXPECT_EQ(Field(order.DataBuffer), nullptr);
  EXPECT_EQ(Field(order.DataTransferLength), 0x20u);
  EXPECT_EQ(Field(order.TimeOutValue), 30u);
}

TEST_F(PassThroughExecutionTest, TimeOutGoesInWholeSeconds) {
  struct Case {
    uint32_t ms;
    uint32_t seconds;
  };
  // Milliseconds are cut down to whole seconds, so 999 and 0 both give 0, and 1999 gives 1.
  const Case cases[] = {{1000, 1}, {999, 0}, {0, 0}, {1999, 1}, {10000, 10}, {30000, 30}};
  uint8_t data[8] = {};
  for (const Case& c : cases) {
    SRB_ExecSCSICmd request = Request(0x48, data, 8);
    ASSERT_EQ(rig_.transport.ExecScsiCommand(request, c.ms), 1);
    EXPECT_EQ(Field(rig_.pass_through.log().back().record.TimeOutValue), c.seconds) << c.ms << " ms";
  }
}

TEST_F(PassThroughExecutionTest, OnlyTheVendorSignatureIsRewritten) {
  struct Case {
    uint8_t byte0;
    uint8_t byte1;
    uint8_t sent_byte1;
  };
  // Byte 1 changes from 0x6C to 0x0C only when byte 0 is 0x33. Any other pairing goes out
  // unchanged.
  const Case cases[] = {{0x33, 0x6C, 0x0C}, {0x33, 0x6D, 0x6D}, {0x12, 0x6C, 0x6C}, {0x33, 0x0C, 0x0C}};
  for (const Case& c : cases) {
    SRB_ExecSCSICmd request = Request(0x40, nullptr, 0);
    request.CDBByte[0] = c.byte0;
    request.CDBByte[1] = c.byte1;
    request.CDBByte[2] = 0xF0;
    rig_.transport.ExecScsiCommand(request, 1000);
    const PassThroughRecord& sent = rig_.pass_through.log().back().record;
    EXPECT_EQ(sent.Cdb[0], c.byte0);
    EXPECT_EQ(sent.Cdb[1], c.sent_byte1) << std::hex << int{c.byte0} << " " << int{c.byte1};
    // The rewrite is made in the record that is sent, not in the request passed in.
    EXPECT_EQ(request.CDBByte[1], c.byte1);  // the caller's block is not touched
  }
}

TEST_F(PassThroughExecutionTest, SemaphoreTimeOutFiveTimesShowsNothingAndFails) {
  // Five semaphore time-outs in a row use up every attempt. This error shows no box and never
  // reaches the drive, so the drive trace stays empty.
  rig_.pass_through.FailIoctl(kErrorSemTimeout, 5);
  uint8_t data[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 0);
  EXPECT_EQ(rig_.pass_through.log().size(), 5u);
  EXPECT_EQ(rig_.boxes.count(), 0u);
  EXPECT_TRUE(rig_.drive.trace().empty());
}

TEST_F(PassThroughExecutionTest, FailedCallShowsTheSystemTextEachAttempt) {
  // Two failures followed by a success give three calls and one box per failed call, and the
  // command still returns 1.
  rig_.pass_through.FailIoctl(5, 2);
  rig_.pass_through.SetSystemText(5, "Access is denied.\r\n");
  uint8_t data[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 1);
  EXPECT_EQ(rig_.pass_through.log().size(), 3u);
  ASSERT_EQ(rig_.boxes.count(), 2u);
  for (const sim::ShownMessage& box : rig_.boxes.shown()) {
    EXPECT_EQ(box.text, "Access is denied.\r\n");
    EXPECT_EQ(box.style, kMbOk);
  }
}

TEST_F(PassThroughExecutionTest, ErrorWithoutSystemTextShowsTheFormatFailure) {
  rig_.pass_through.FailIoctl(1117, 1);
  // Error 1117 has no system text, and formatting it fails with 317, so the box reports that
  // second number.
  rig_.pass_through.SetNoSystemText(1117, 317);
  uint8_t data[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 1);
  ASSERT_EQ(rig_.boxes.count(), 1u);
  EXPECT_EQ(rig_.boxes.shown()[0].text, "Format message failed.  Error: 317\n");
}

TEST_F(PassThroughExecutionTest, SystemTextIsCutToTheEightyCharacterBuffer) {
  const std::string long_text(120, 'x');
  rig_.pass_through.FailIoctl(1784, 1);
  rig_.pass_through.SetSystemText(1784, long_text);
  uint8_t data[56] = {};
  InquiryCommand(rig_.transport, data, sizeof data);
  ASSERT_EQ(rig_.boxes.count(), 1u);
  // The text is cut to 79 characters, which leaves room for the terminator in an 80-character
  // buffer.
  EXPECT_EQ(rig_.boxes.shown()[0].text, long_text.substr(0, 79));
}

TEST_F(PassThroughExecutionTest, HungDriveCommandTimesOutInTheDriverSilently) {
  sim::Fault hang;
  hang.kind = sim::CommandKind::kReadBuffer;
  hang.effect = sim::FaultEffect::kHang;
  // A count of -1 keeps the fault in place for every attempt.
  hang.times = -1;
  rig_.drive.AddFault(hang);
  uint8_t chunk[1024] = {};
  EXPECT_EQ(ReadBufferCommand(rig_.transport, chunk, 0, 1024, kModeData), 0);
  EXPECT_EQ(rig_.pass_through.log().size(), 5u);
  // Five attempts of 30 s each put the virtual clock at 150000 ms. A hang that ends in the driver
  // adds no pause and no box, and it does not mark the transport as hung.
  EXPECT_EQ(rig_.kernel.NowMs(), 5u * 30u * 1000u);  // each attempt waited 30 s in the driver
  EXPECT_TRUE(rig_.kernel.sleeps().empty());
  EXPECT_EQ(rig_.boxes.count(), 0u);
  EXPECT_FALSE(rig_.transport.CommandHung());
}

// A driver hands the record back rewritten (the bytes it moved, the sense it
// returned, the status); every attempt must still go out as the first one
// did, or the retry of a buffer command after 04/01 "becoming ready" goes
// out short and can never succeed.
TEST(PassThroughAttempts, EveryAttemptGoesOutAsTheFirstDid) {
  struct Case {
    const char* name;
    sim::CommandKind kind;
    sim::FaultEffect effect;
    // pauses is the number of 3000 ms sleeps expected. Only the becoming-ready cases pause.
    size_t pauses;
  };
  const Case cases[] = {
      {"read back, becoming ready", sim::CommandKind::kReadBuffer, sim::FaultEffect::kNotReady, 2},
      {"write, becoming ready", sim::CommandKind::kWriteBuffer, sim::FaultEffect::kNotReady, 2},
      {"read back, other check condition", sim::CommandKind::kReadBuffer,
       sim::FaultEffect::kCheckCondition, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportRig rig(Backend::kPassThrough);
    ASSERT_TRUE(rig.Ready());
    sim::Fault fault;
    fault.kind = c.kind;
    fault.effect = c.effect;
    // Two failing attempts followed by a good third one, so every case expects exactly three
    // logged calls.
    fault.times = 2;
    rig.drive.AddFault(fault);
    uint8_t chunk[1024] = {};
    const int result = c.kind == sim::CommandKind::kWriteBuffer
                           ? WriteBufferCommand(rig.transport, chunk, 0x400, 1024, kModeData)
                           : ReadBufferCommand(rig.transport, chunk, 0x400, 1024, kModeData);
    EXPECT_EQ(result, 1);
    const auto& log = rig.pass_through.log();
    ASSERT_EQ(log.size(), 3u);
    // Each retry is compared with the first attempt. A record that the driver rewrote and that was
    // then reused would show a shorter DataTransferLength or SenseInfoLength here.
    for (size_t i = 1; i < log.size(); ++i) {
      EXPECT_EQ(log[i].record.DataTransferLength, 1024u) << "attempt " << i + 1;
      EXPECT_EQ(log[i].record.SenseInfoLength, 32u) << "attempt " << i + 1;
      EXPECT_EQ(0, std::memcmp(&log[i].record, &log[0].record, sizeof log[0].record))
          << "attempt " << i + 1 << " differs from the first";
    }
    ASSERT_EQ(rig.drive.trace().size(), 3u);
    // The third attempt reaches the drive with the full 1024 bytes and gets good status.
    EXPECT_EQ(rig.drive.trace()[2].length, 1024u);
    EXPECT_EQ(rig.drive.trace()[2].result.scsi_status, sim::kScsiStatusGood);
    // Each becoming-ready failure pauses 3000 ms before its retry, giving two pauses. The other
    // check condition retries without any pause.
    EXPECT_EQ(rig.kernel.sleeps(), std::vector<uint32_t>(c.pauses, 3000));
  }
}

// After 04/01 the following calls fail in the system (a time-out, 121):
// they carry no status of their own, so nothing is decoded again and only
// the one 04/01 pauses.
TEST_F(PassThroughExecutionTest, AFailedCallDecodesNoEarlierSense) {
  sim::Fault fault;
  fault.kind = sim::CommandKind::kReadBuffer;
  fault.effect = sim::FaultEffect::kNotReady;
  fault.times = 1;
  rig_.drive.AddFault(fault);
  bool queued = false;
  // The hook runs at the first pause, after the 04/01 failure, and queues four semaphore
  // time-outs, so attempts two to five fail in the system.
  rig_.kernel.SetSleepHook([this, &queued](uint32_t) {
    if (!queued) rig_.pass_through.FailIoctl(kErrorSemTimeout, 4);
    queued = true;
  });
  uint8_t chunk[1024] = {};
  EXPECT_EQ(ReadBufferCommand(rig_.transport, chunk, 0, 1024, kModeData), 0);
  EXPECT_EQ(rig_.pass_through.log().size(), 5u);
  // Only the first attempt reaches the drive.
  EXPECT_EQ(rig_.drive.trace().size(), 1u);
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>{3000});
  // The last sense message still names the first attempt's 04/01, because the calls that failed in
  // the system set no sense of their own.
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Not ready in progress of become ready");
  EXPECT_EQ(rig_.boxes.count(), 0u);
}

TEST_F(PassThroughExecutionTest, CheckConditionWithoutSenseReadsAsSuccessfulText) {
  sim::Fault fault;
  fault.kind = sim::CommandKind::kInquiry;
  // Sense key 0x0B with an ASC and ASCQ of 0 forms code 0x0000, whose table text is "Successful",
  // yet the command still returns 0.
  fault.sense_key = 0x0B;
  fault.asc = 0;
  fault.ascq = 0;
  fault.times = -1;
  rig_.drive.AddFault(fault);
  uint8_t data[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, data, sizeof data), 0);
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Successful");
}

}  // namespace
}  // namespace odflash::testing
