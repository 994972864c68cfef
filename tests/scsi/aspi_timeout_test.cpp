// A request the ASPI layer does not complete in time: it is aborted and
// polled within a bound; one that still hangs raises CommandHung and is kept,
// so that a late completion never writes into the caller's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

class AspiTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.Ready()); }
  void HangInquiries(int times) {
    sim::Fault fault;
    fault.kind = sim::CommandKind::kInquiry;
    fault.effect = sim::FaultEffect::kHang;
    fault.times = times;
    rig_.drive.AddFault(fault);
  }
  std::vector<sim::AspiLogEntry> Aborts() const {
    std::vector<sim::AspiLogEntry> out;
    for (const auto& e : rig_.aspi.log()) {
      if (e.cmd == kScAbortSrb) out.push_back(e);
    }
    return out;
  }

  TransportRig rig_{Backend::kAspi};
};

TEST_F(AspiTimeoutTest, TimedOutRequestIsAbortedAndTheAttemptsGoOn) {
  HangInquiries(-1);
  uint8_t inquiry[56];
  std::memset(inquiry, 0x11, sizeof inquiry);
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 0);

  const auto exec = rig_.aspi.ExecLog();
  const auto aborts = Aborts();
  ASSERT_EQ(exec.size(), 5u);
  ASSERT_EQ(aborts.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(aborts[i].to_abort, exec[i].request) << "attempt " << i;
    EXPECT_EQ(aborts[i].ha, kRigAdapter);
  }
  const auto waits = rig_.kernel.waits();
  ASSERT_EQ(waits.size(), 5u);
  for (const sim::WaitRecord& w : waits) {
    EXPECT_EQ(w.timeout_ms, kInquiryTimeoutMs);
    EXPECT_EQ(w.result, WaitResult::kTimeout);
  }
  EXPECT_EQ(rig_.kernel.NowMs(), 5 * kInquiryTimeoutMs);
  EXPECT_TRUE(rig_.kernel.sleeps().empty());  // each abort finished the request at once
  // No sense bytes: the attempt's status 0 stands in as the code.
  EXPECT_EQ(rig_.transport.LastSenseMessage(), "Successful");
  EXPECT_EQ(rig_.boxes.count(), 0u);
  EXPECT_FALSE(rig_.transport.CommandHung());
  EXPECT_EQ(rig_.transport.hung_request_count(), 0u);
  EXPECT_EQ(rig_.kernel.events_open(), 0);
  EXPECT_EQ(inquiry[0], 0x11);
}

TEST_F(AspiTimeoutTest, TimeOutThenGoodCompletesOnTheSecondAttempt) {
  HangInquiries(1);
  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 1);
  EXPECT_EQ(rig_.aspi.ExecLog().size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 8), "ODVENDOR");
}

TEST_F(AspiTimeoutTest, FailedSetEventAfterTimeOutShowsItsBox) {
  HangInquiries(1);
  rig_.kernel.FailSetEvent(1);
  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 1);
  ASSERT_EQ(rig_.boxes.count(), 1u);
  EXPECT_EQ(rig_.boxes.shown()[0].text, "Event Set Failure !");
  EXPECT_EQ(rig_.boxes.shown()[0].style, kMbOk);
}

TEST_F(AspiTimeoutTest, FailedWaitWithTheRequestPendingIsAbortedToo) {
  HangInquiries(-1);
  SRB_ExecSCSICmd request;
  std::memset(&request, 0, sizeof request);
  request.CDBByte[0] = 0x12;
  request.SRB_Flags = 0x48;
  // Nothing will ever signal an infinite wait here: the fake wait fails.
  EXPECT_EQ(rig_.transport.ExecScsiCommand(request, kWaitInfinite), 0);
  EXPECT_EQ(Aborts().size(), 5u);
  EXPECT_EQ(rig_.transport.hung_request_count(), 0u);
  EXPECT_EQ(rig_.boxes.count(), 0u);
}

TEST_F(AspiTimeoutTest, RequestThatNeverCompletesRaisesCommandHungAndStops) {
  rig_.aspi.SetAbortBehaviour(sim::AspiAbortBehaviour::kNeverCompletes);
  HangInquiries(-1);
  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 0);

  EXPECT_EQ(rig_.aspi.ExecLog().size(), 1u);  // no further attempt
  EXPECT_EQ(Aborts().size(), 1u);
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>(101, 500));
  EXPECT_EQ(rig_.kernel.NowMs(), kInquiryTimeoutMs + 101u * 500u);
  ASSERT_EQ(rig_.boxes.count(), 1u);
  EXPECT_EQ(rig_.boxes.shown()[0].text, rig_.transport.LastSenseMessage());
  EXPECT_EQ(rig_.boxes.shown()[0].text, "Successful");
  EXPECT_EQ(rig_.boxes.shown()[0].style, kMbOk);
  EXPECT_FALSE(rig_.transport.CommandHung());  // cleared once reported
  EXPECT_EQ(rig_.transport.hung_request_count(), 1u);
  EXPECT_EQ(rig_.aspi.hung_count(), 1u);
}

// The hang is reported once: a command that fails while its box is still
// open (run from the box, as a message loop may) makes all its attempts and
// shows nothing of the earlier hang.
TEST_F(AspiTimeoutTest, ACommandRunWhileTheHangBoxIsOpenDoesNotReportItAgain) {
  rig_.aspi.SetAbortBehaviour(sim::AspiAbortBehaviour::kNeverCompletes);
  HangInquiries(1);
  sim::Fault refused;
  refused.kind = sim::CommandKind::kReadVendorInfo;
  refused.effect = sim::FaultEffect::kCheckCondition;
  refused.times = -1;
  rig_.drive.AddFault(refused);

  int nested_result = -1;
  size_t sent_by_nested = 0;
  bool hung_seen_inside = true;
  rig_.boxes.SetOnShow([&](const std::string&, unsigned) {
    if (nested_result != -1) return;
    hung_seen_inside = rig_.transport.CommandHung();
    const size_t before = rig_.aspi.ExecLog().size();
    uint8_t info[16] = {};
    nested_result = ReadVendorInfoCommand(rig_.transport, info, sizeof info);
    sent_by_nested = rig_.aspi.ExecLog().size() - before;
  });

  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 0);

  EXPECT_EQ(rig_.boxes.count(), 1u) << "the hang was reported twice";
  EXPECT_FALSE(hung_seen_inside) << "the flag must be cleared before the box appears";
  EXPECT_EQ(nested_result, 0);
  EXPECT_EQ(sent_by_nested, 5u) << "the nested command stopped as if it had hung";
  // The pauses: the hung inquiry's bounded abort poll, and nothing for the
  // refused command (its sense is not "becoming ready").
  EXPECT_EQ(rig_.kernel.sleeps(), std::vector<uint32_t>(101, 500));
}

TEST_F(AspiTimeoutTest, LateCompletionOfAHungRequestLeavesTheCallersMemoryAlone) {
  rig_.aspi.SetAbortBehaviour(sim::AspiAbortBehaviour::kNeverCompletes);
  HangInquiries(1);
  auto caller_buffer = std::make_unique<std::vector<uint8_t>>(56, 0x11);
  auto caller_request = std::make_unique<SRB_ExecSCSICmd>();
  std::memset(caller_request.get(), 0, sizeof *caller_request);
  caller_request->CDBByte[0] = 0x12;
  caller_request->CDBByte[4] = 56;
  caller_request->SRB_Flags = 0x48;
  caller_request->SRB_BufPointer = caller_buffer->data();
  caller_request->SRB_BufLen = 56;
  EXPECT_EQ(rig_.transport.ExecScsiCommand(*caller_request, 1000), 0);

  const auto exec = rig_.aspi.ExecLog();
  ASSERT_EQ(exec.size(), 1u);
  EXPECT_NE(exec[0].request, static_cast<const void*>(caller_request.get()));
  EXPECT_NE(exec[0].buffer, static_cast<const void*>(caller_buffer->data()));
  const OsHandle event = exec[0].post_proc;
  EXPECT_EQ(rig_.kernel.events_open(), 1);  // the hung request's event is kept

  // The caller's request still shows the request as not finished.
  EXPECT_EQ(caller_request->SRB_Status, kSsPending);

  // The layer finishes it long after: it writes into the kept copy only.
  const std::vector<uint8_t> before = *caller_buffer;
  EXPECT_EQ(rig_.aspi.CompleteHungRequests(kSsComp, 0xEE), 1);
  EXPECT_EQ(*caller_buffer, before);
  EXPECT_EQ(caller_request->SRB_Status, kSsPending);
  EXPECT_TRUE(rig_.kernel.IsSignaled(event));

  // The device layer goes on working afterwards.
  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(rig_.transport, inquiry, sizeof inquiry), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 8), "ODVENDOR");
}

// Under AddressSanitizer this fails if the layer was ever given the caller's
// request or buffer: the late completion would write into freed memory.
TEST_F(AspiTimeoutTest, LateCompletionAfterTheCallerFreedItsMemoryIsHarmless) {
  rig_.aspi.SetAbortBehaviour(sim::AspiAbortBehaviour::kNeverCompletes);
  HangInquiries(1);
  {
    std::vector<uint8_t> buffer(56, 0);
    EXPECT_EQ(InquiryCommand(rig_.transport, buffer.data(), 56), 0);
  }
  std::vector<uint8_t> reused(56, 0x5A);  // memory the caller may get back
  EXPECT_EQ(rig_.aspi.CompleteHungRequests(kSsComp, 0xEE), 1);
  EXPECT_EQ(reused, std::vector<uint8_t>(56, 0x5A));
}

}  // namespace
}  // namespace odflash::testing
