// Execute requests of the simulated layer: completed before the call returns
// or later by the worker, with the drive's latency outside the lock, sense
// data of check conditions, the status stored before the event is signalled,
// and a trace line each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// Target 1 completes inside the call after a 1500 µs sleep, and every WRITE to it ends in a check
// condition; times=-1 keeps that fault for each of the sense test's four writes. Targets 3 and 4
// are completed by the worker, and target 4 has no latency.
const char kNowAndLater[] =
    "drive adapter=0 target=1 vendor=NOWDRIVE latency_us=1500\n"
    "drive adapter=0 target=3 vendor=LATER latency_us=2500 completion=later\n"
    "drive adapter=0 target=4 vendor=LATER0 completion=later\n"
    "fault drive=0 kind=write effect=check key=3 asc=0x44 ascq=0x0A times=-1\n";

using SimAspiExecution = SimAspiLayerTest;

// Standard INQUIRY data carries an 8-byte vendor field at offset 8. A shorter vendor such as
// "LATER" comes back padded with spaces to "LATER   ".
std::string Vendor(const uint8_t* inquiry) { return std::string(reinterpret_cast<const char*>(inquiry) + 8, 8); }

// A drive that completes at once does the whole request inside SendASPI32Command, including its
// latency sleep. It never wakes the worker, and it signals the event before returning.
TEST_F(SimAspiExecution, ANowDriveCompletesBeforeTheCallReturns) {
  auto layer = Layer(kNowAndLater);
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = ExecRequest(0, 1, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(1));
  platform_.Watch(&srb);
  EXPECT_EQ(layer->SendASPI32Command(&srb), kSsComp);
  EXPECT_EQ(srb.SRB_Status, kSsComp);
  EXPECT_EQ(srb.SRB_TargStat, kScsiStatusGood);
  EXPECT_EQ(Vendor(data), "NOWDRIVE");
  EXPECT_EQ(platform_.signalled, std::vector<void*>{EventHandle(1)});
  EXPECT_EQ(platform_.sleeps, std::vector<uint32_t>{1500}) << "the drive's latency, once";
  EXPECT_EQ(platform_.wakes, 0);
  EXPECT_EQ(trace_.Starting("SC_EXEC_SCSI_CMD").back(),
            "SC_EXEC_SCSI_CMD ha=0 target=1 lun=0 flags=0x48 cdb=120000002400000000000000 len=36 status=0x01 "
            "asc=0x00 ascq=0x00 completion=now");
}

// A later drive only queues the request and wakes the worker once; the caller neither sleeps nor
// sees the drive touch the command. One RunQueued then runs the drive, sleeps its 2500 µs, stores
// the status and signals.
TEST_F(SimAspiExecution, ALaterDriveIsCompletedByTheWorker) {
  auto layer = Layer(kNowAndLater);
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(2));
  platform_.Watch(&srb);
  EXPECT_EQ(layer->SendASPI32Command(&srb), kSsPending);
  EXPECT_EQ(srb.SRB_Status, kSsPending);
  EXPECT_EQ(platform_.wakes, 1);
  EXPECT_TRUE(platform_.signalled.empty());
  EXPECT_TRUE(platform_.sleeps.empty()) << "the caller does not wait for the latency";
  EXPECT_EQ(layer->queued_count(), 1u);
  EXPECT_TRUE(layer->drive(1).trace().empty()) << "the drive has not seen the command yet";

  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(srb.SRB_Status, kSsComp);
  EXPECT_EQ(Vendor(data), "LATER   ");
  EXPECT_EQ(platform_.signalled, std::vector<void*>{EventHandle(2)});
  EXPECT_EQ(platform_.sleeps, std::vector<uint32_t>{2500});
  // With the queue empty, RunQueued reports that it took nothing.
  EXPECT_FALSE(layer->RunQueued());
  EXPECT_NE(trace_.lines.back().find("status=0x01 asc=0x00 ascq=0x00 completion=later"), std::string::npos);
}

// Each RunQueued takes exactly one request, oldest first. After the first call, target 3's request
// is done and target 4's is still pending. Only one sleep is recorded because target 4 has no
// latency.
TEST_F(SimAspiExecution, TheWorkerTakesRequestsInTheOrderTheyCame) {
  auto layer = Layer(kNowAndLater);
  uint8_t first[36] = {}, second[16] = {};
  SRB_ExecSCSICmd a = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, first, 36, EventHandle(1));
  SRB_ExecSCSICmd b = ExecRequest(0, 4, VendorInfoCdb(16), kFlagsIn, second, 16, EventHandle(2));
  layer->SendASPI32Command(&a);
  layer->SendASPI32Command(&b);
  EXPECT_EQ(platform_.wakes, 2);
  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(a.SRB_Status, kSsComp);
  EXPECT_EQ(b.SRB_Status, kSsPending);
  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(b.SRB_Status, kSsComp);
  EXPECT_EQ(platform_.signalled, (std::vector<void*>{EventHandle(1), EventHandle(2)}));
  EXPECT_EQ(platform_.sleeps, std::vector<uint32_t>{2500}) << "the second drive has no latency";
}

// The sleep hook tries a second RunQueued during the first request's latency and counts a refusal
// if it takes nothing. Exactly one refusal shows that a second runner cannot start the next queued
// request while one is running, so b stays pending until the next call.
TEST_F(SimAspiExecution, OneQueuedRequestRunsAtATime) {
  auto layer = Layer(kNowAndLater);
  uint8_t first[36] = {}, second[36] = {};
  SRB_ExecSCSICmd a = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, first, 36, EventHandle(1));
  SRB_ExecSCSICmd b = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, second, 36, EventHandle(2));
  layer->SendASPI32Command(&a);
  layer->SendASPI32Command(&b);
  int refused = 0;
  platform_.on_sleep = [&] { refused += layer->RunQueued() ? 0 : 1; };
  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(refused, 1) << "a second runner during the first one's latency";
  EXPECT_EQ(a.SRB_Status, kSsComp);
  EXPECT_EQ(b.SRB_Status, kSsPending);
  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(b.SRB_Status, kSsComp);
}

// When the platform offers no worker, a later drive's request is completed on the calling thread:
// nothing is left queued and the event is signalled once.
TEST_F(SimAspiExecution, WithoutAWorkerALaterRequestCompletesOnTheCallingThread) {
  auto layer = Layer(kNowAndLater);
  platform_.worker_available = false;
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(3));
  EXPECT_EQ(Send(*layer, srb), kSsComp);
  EXPECT_EQ(layer->queued_count(), 0u);
  EXPECT_EQ(platform_.signalled.size(), 1u);
}

// Sense bytes are copied up to the smaller of SRB_SenseLen and the 18-byte fixed format, and every
// byte after that keeps its 0xAA fill. With room 13, bytes 0 to 12 arrive, ending with ASC 0x44,
// while the ASCQ at byte 13 stays 0xAA. Room 0 leaves the whole area untouched.
TEST_F(SimAspiExecution, ACheckConditionFillsFixedFormatSenseWithinTheRoomGiven) {
  auto layer = Layer(kNowAndLater);
  // Current error, sense key 3, additional length 10, ASC/ASCQ 44/0A.
  uint8_t expected[18] = {0x70, 0, 3, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0x0A, 0, 0, 0, 0};
  for (uint8_t room : {kSenseLen, uint8_t{18}, uint8_t{13}, uint8_t{0}}) {
    std::vector<uint8_t> bytes = Pattern(1024, 1);
    SRB_ExecSCSICmd srb = ExecRequest(0, 1, WriteCdb(0, 1024), kFlagsOut, bytes.data(), 1024, EventHandle(4));
    srb.SRB_SenseLen = room;
    std::memset(srb.SenseArea, 0xAA, sizeof srb.SenseArea);
    EXPECT_EQ(Send(*layer, srb), kSsErr) << int{room};
    EXPECT_EQ(srb.SRB_TargStat, kScsiStatusCheckCondition);
    for (size_t i = 0; i < sizeof srb.SenseArea; ++i) {
      const uint8_t want = i < room && i < sizeof expected ? expected[i] : 0xAA;
      ASSERT_EQ(srb.SenseArea[i], want) << "sense byte " << i << " with room " << int{room};
    }
  }
  EXPECT_TRUE(trace_.Contains("cdb=336CF1000000000400565458 len=1024 status=0x04 asc=0x44 ascq=0x0A"));
}

// Adapter 0 has no drive at target 2, and there is no adapter 1 at all. Both requests fail at once
// with their own status, are still signalled once each, and never reach a drive, so nothing
// sleeps.
TEST_F(SimAspiExecution, RequestsForNoDriveFailAtOnceAndAreSignalled) {
  auto layer = Layer(kNowAndLater);
  struct Case {
    uint8_t ha, target;
    uint8_t status;
  };
  for (const Case& c : {Case{0, 2, kSsNoDevice}, Case{1, 1, kSsInvalidHa}}) {
    uint8_t data[36] = {};
    SRB_ExecSCSICmd srb = ExecRequest(c.ha, c.target, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(5));
    platform_.signalled.clear();
    EXPECT_EQ(Send(*layer, srb), c.status);
    EXPECT_EQ(platform_.signalled.size(), 1u);
  }
  EXPECT_TRUE(platform_.sleeps.empty());
}

// The first request has only the direction bit and no notify flag, so its event is not signalled
// even though one is given. The second asks for notification but passes a null event. Neither
// produces a signal.
TEST_F(SimAspiExecution, OnlyRequestsAskingForNotificationAreSignalled) {
  auto layer = Layer(kNowAndLater);
  uint8_t data[36] = {};
  SRB_ExecSCSICmd polled = ExecRequest(0, 1, InquiryCdb(36), kSrbDirIn, data, 36, EventHandle(6));
  EXPECT_EQ(Send(*layer, polled), kSsComp);
  SRB_ExecSCSICmd no_event = ExecRequest(0, 4, InquiryCdb(36), kFlagsIn, data, 36, nullptr);
  layer->SendASPI32Command(&no_event);
  EXPECT_TRUE(layer->RunQueued());
  EXPECT_EQ(no_event.SRB_Status, kSsComp);
  EXPECT_TRUE(platform_.signalled.empty());
}

TEST_F(SimAspiExecution, TheDirectionComesFromTheFlags) {
  auto layer = Layer(kNowAndLater);
  uint8_t data[36] = {};
  // INQUIRY sent as "data out", or with both direction bits, is refused by
  // the drive (05/24/00): the layer passes the direction on, it does not guess.
  for (uint8_t flags : {uint8_t{kFlagsOut}, uint8_t{kSrbDirIn | kSrbDirOut | kSrbEventNotify}}) {
    SRB_ExecSCSICmd srb = ExecRequest(0, 1, InquiryCdb(36), flags, data, 36, EventHandle(7));
    EXPECT_EQ(Send(*layer, srb), kSsErr) << int{flags};
    EXPECT_EQ(SenseCodeOf(srb.SenseArea), 0x2400) << int{flags};
  }
}

}  // namespace
}  // namespace odflash::sim::test
