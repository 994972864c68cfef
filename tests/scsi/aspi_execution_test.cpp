// The ASPI back end: the request as the layer receives it, the per-call
// event, completion at once or later, and the event failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

class AspiExecutionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }
  // Sends INQUIRY through the transport with the fixture's 56-byte buffer; every command here
  // counts 1 as success and 0 as failure.
  int Inquiry() { return InquiryCommand(rig_.transport, inquiry_, sizeof inquiry_); }

  TransportRig rig_{Backend::kAspi};
  uint8_t inquiry_[56] = {};
};

TEST_F(AspiExecutionTest, RequestCarriesTheExecutorsHeaderFields) {
  ASSERT_EQ(Inquiry(), 1);
  const auto exec = rig_.aspi.ExecLog();
  ASSERT_EQ(exec.size(), 1u);
  EXPECT_EQ(exec[0].ha, kRigAdapter);
  EXPECT_EQ(exec[0].target, kRigTarget);
  EXPECT_EQ(exec[0].lun, 0);
  // In ASPI flags, 0x40 asks for event notification and 0x08 marks data flowing in from the
  // device.
  EXPECT_EQ(exec[0].flags, 0x48);
  EXPECT_EQ(exec[0].buf_len, 56u);
  EXPECT_NE(exec[0].post_proc, nullptr);
  // The CDB is compared over all 16 bytes: opcode 0x12, allocation length 56 in byte 4 and zeros
  // everywhere else.
  const uint8_t expected_cdb[16] = {0x12, 0, 0, 0, 56};
  EXPECT_EQ(0, std::memcmp(exec[0].cdb, expected_cdb, 16));
}

// A caller's request with the fields the executor must fill left wrong.
TEST_F(AspiExecutionTest, ExecutorFillsCommandSenseAndCdbLengthsAndTheEvent) {
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.CDBByte[0] = 0x12;
  request.CDBByte[4] = 36;
  uint8_t data[36] = {};
  request.SRB_BufPointer = data;
  request.SRB_BufLen = sizeof data;
  request.SRB_Flags = 0x48;
  // The command code is deliberately wrong, and the sense and CDB lengths are left at 0, so the
  // checks below show the executor overwriting them.
  request.SRB_Cmd = 0x7F;
  ASSERT_EQ(rig_.transport.ExecScsiCommand(request, 1000), 1);
  EXPECT_EQ(request.SRB_Cmd, kScExecScsiCmd);
  EXPECT_EQ(request.SRB_SenseLen, 128);
  EXPECT_EQ(request.SRB_CDBLen, 12);
  EXPECT_EQ(request.SRB_HaId, kRigAdapter);
  EXPECT_EQ(request.SRB_Target, kRigTarget);
  EXPECT_EQ(request.SRB_Status, kSsComp);
  // The completion event the executor created is the one the layer received in the request's
  // post-proc field.
  EXPECT_EQ(Field(request.SRB_PostProc), rig_.aspi.ExecLog()[0].post_proc);
  // Bytes 8..15 of the INQUIRY data are the vendor identification.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 8), "ODVENDOR");
}

TEST_F(AspiExecutionTest, UpdateOrderReachesTheLayerWithoutABuffer) {
  uint8_t chunk[16] = {1, 2, 3};
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk, 0, 16, kModeData), 1);
  // An update order has a length of 0, so it must reach the layer with no buffer and only the
  // notify flag, 0x40, instead of 0x50 with data out.
  ASSERT_EQ(WriteBufferCommand(rig_.transport, chunk, 0, 0, kModeUpdate), 1);
  const auto exec = rig_.aspi.ExecLog();
  ASSERT_EQ(exec.size(), 2u);
  EXPECT_NE(exec[0].buffer, nullptr);
  EXPECT_EQ(exec[0].flags, 0x50);
  EXPECT_EQ(exec[1].buffer, nullptr);
  EXPECT_EQ(exec[1].flags, 0x40);
  EXPECT_EQ(exec[1].buf_len, 0u);
  // Only the 16 bytes of the data write end up programmed; the update order adds none.
  EXPECT_EQ(rig_.drive.programmed().size(), 16u);
}

TEST_F(AspiExecutionTest, CheckConditionSenseReachesTheCallersRequest) {
  sim::Fault fault;
  fault.kind = sim::CommandKind::kInquiry;
  fault.sense_key = 0x05;
  fault.asc = 0x24;
  fault.ascq = 0x00;
  // A times value of -1 makes the fault apply to every INQUIRY.
  fault.times = -1;
  rig_.drive.AddFault(fault);
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.CDBByte[0] = 0x12;
  request.SRB_Flags = 0x48;
  uint8_t data[8] = {};
  request.SRB_BufPointer = data;
  // No data is asked for, yet the sense bytes must still be copied back into the caller's request.
  request.SRB_BufLen = 0;
  EXPECT_EQ(rig_.transport.ExecScsiCommand(request, 1000), 0);
  EXPECT_EQ(request.SRB_Status, kSsErr);
  EXPECT_EQ(request.SRB_TargStat, kScsiStatusCheckCondition);
  // The fixed-format sense layout: response code 0x70, sense key in byte 2, ASC in byte 12 and
  // ASCQ in byte 13.
  EXPECT_EQ(request.SenseArea[0], 0x70);
  EXPECT_EQ(request.SenseArea[2], 0x05);
  EXPECT_EQ(request.SenseArea[12], 0x24);
  EXPECT_EQ(request.SenseArea[13], 0x00);
}

TEST_F(AspiExecutionTest, EachCallHasItsOwnEventClosedAtTheEnd) {
  ASSERT_EQ(Inquiry(), 1);
  ASSERT_EQ(Inquiry(), 1);
  const auto exec = rig_.aspi.ExecLog();
  ASSERT_EQ(exec.size(), 2u);
  EXPECT_NE(exec[0].post_proc, exec[1].post_proc);
  // Two calls create two events, and each is closed before its call returns.
  EXPECT_EQ(rig_.kernel.events_created(), 2);
  EXPECT_EQ(rig_.kernel.events_open(), 0);
}

TEST_F(AspiExecutionTest, RequestFinishedBeforeSendReturnsIsNotWaitedFor) {
  ASSERT_EQ(Inquiry(), 1);
  EXPECT_TRUE(rig_.kernel.waits().empty());
  // The simulated clock does not move, because a request that is already complete is never waited
  // on.
  EXPECT_EQ(rig_.kernel.NowMs(), 0u);
}

TEST_F(AspiExecutionTest, RequestFinishedLaterIsWaitedForOnTheEvent) {
  rig_.aspi.SetCompletion(sim::AspiCompletion::kLater);
  ASSERT_EQ(Inquiry(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry_) + 16, 16), "CD-RW TESTDRIVE ");
  // The caller found the request pending, waited on the call's event with
  // the command's time-out and was woken by the completion.
  const std::vector<sim::WaitRecord> waits = rig_.kernel.waits();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].event, rig_.aspi.ExecLog()[0].post_proc);
  EXPECT_EQ(waits[0].timeout_ms, kInquiryTimeoutMs);
  EXPECT_EQ(waits[0].result, WaitResult::kSignaled);
  // The wait ended by signal at once, so no simulated time passed and the real-time wait guard was
  // never reached.
  EXPECT_EQ(rig_.kernel.NowMs(), 0u);
  EXPECT_EQ(rig_.kernel.real_wait_limit_hits(), 0);
}

TEST_F(AspiExecutionTest, LaterCompletionsCarryFailuresAndRetriesToo) {
  rig_.aspi.SetCompletion(sim::AspiCompletion::kLater);
  sim::Fault fault;
  fault.kind = sim::CommandKind::kInquiry;
  fault.effect = sim::FaultEffect::kNotReady;
  // Two not-ready answers followed by success make 3 commands at the drive, with a 3000 ms sleep
  // before each of the two retries.
  fault.times = 2;
  rig_.drive.AddFault(fault);
  EXPECT_EQ(Inquiry(), 1);
  EXPECT_EQ(rig_.drive.trace().size(), 3u);
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>(2, 3000));
}

TEST_F(AspiExecutionTest, EventCreationFailureGivesZeroSendingNothing) {
  // Only the first event creation fails; the call gives 0 without sending the request and without
  // showing a message box.
  rig_.kernel.FailEventCreation(1);
  EXPECT_EQ(Inquiry(), 0);
  EXPECT_TRUE(rig_.aspi.ExecLog().empty());
  EXPECT_EQ(rig_.boxes.count(), 0u);
  EXPECT_EQ(Inquiry(), 1);  // the next call has its event again
}

TEST_F(AspiExecutionTest, ResetFailureShowsABoxAndTheRetriesGoOn) {
  // The event reset fails on two attempts, each showing a box; the third attempt sends the
  // request, so the layer logs exactly one request.
  rig_.kernel.FailResetEvent(2);
  EXPECT_EQ(Inquiry(), 1);
  EXPECT_EQ(rig_.aspi.ExecLog().size(), 1u);  // the failed attempts sent nothing
  ASSERT_EQ(rig_.boxes.count(), 2u);
  for (const sim::ShownMessage& box : rig_.boxes.shown()) {
    EXPECT_EQ(box.text, "Event Reset Failure !");
    EXPECT_EQ(box.style, kMbOk);
  }
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Successful");
}

TEST_F(AspiExecutionTest, ResetFailingEveryTimeEndsInZero) {
  rig_.kernel.FailResetEvent(-1);
  EXPECT_EQ(Inquiry(), 0);
  // Five boxes means five attempts, all ending at the failed reset before anything was sent.
  EXPECT_EQ(rig_.boxes.count(), 5u);
  EXPECT_TRUE(rig_.aspi.ExecLog().empty());
}

TEST_F(AspiExecutionTest, CommandsToAnAddressWithoutDeviceFailWithTheLayersStatusAsCode) {
  sim::AspiDevice ghost;
  ghost.adapter = 0;
  ghost.target = 5;
  rig_.aspi.AddDevice(ghost);  // a CD-ROM the layer lists but cannot reach
  // The layer now lists two devices, and index 1 selects the added one that cannot be reached.
  ASSERT_EQ(rig_.transport.InitScsiTransport(), 2);
  ASSERT_EQ(rig_.transport.SelectDevice(1), 1);
  EXPECT_EQ(Inquiry(), 0);
  // All five attempts reach the layer and each ends in the layer's error status.
  EXPECT_EQ(rig_.aspi.ExecLog().size(), 5u);
  // No sense bytes: the status 0x82 stands in as the code, which has no text.
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "");
}

}  // namespace
}  // namespace odflash::testing
