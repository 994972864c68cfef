// Hung requests and SC_ABORT_SRB: a request the drive never completes stays
// pending until it is aborted; an abort completes a request wherever it is
// (hung, queued, in the worker's latency pause) with SS_ABORTED and signals
// it once, and the layer never touches it again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// Drive 0 (target 1) hangs on every INQUIRY. Drive 1 (target 3) is completed by the worker after a
// 4000 µs latency, and its INQUIRY fault carries first=2, so the first INQUIRY it receives still
// completes. The fault lines and layer->drive(1) count drives in description order, not by target.
const char kDrives[] =
    "drive adapter=0 target=1 vendor=HANGS\n"
    "drive adapter=0 target=3 vendor=LATER latency_us=4000 completion=later\n"
    "fault drive=0 kind=inquiry effect=hang\n"
    "fault drive=1 kind=inquiry effect=hang first=2\n";

// Zeroing the whole request leaves adapter, target and lun at 0. That is why every abort's trace
// line reads ha=0 target=0 lun=0 flags=0x00, whichever request it cancels.
SRB_Abort AbortOf(void* request) {
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = kScAbortSrb;
  abort.SRB_ToAbort = request;
  return abort;
}

using SimAspiAbort = SimAspiLayerTest;

// Where the request sits when the abort arrives: hung on a drive that completes at once, hung on a
// later drive after the worker took it, still in the worker's queue, or inside the worker's
// latency sleep before the drive runs it.
enum class Where { kHungNow, kHungLater, kQueued, kRunning };

// One parameter row: the target picks which described drive receives the INQUIRY, and the last
// field is the word that must follow aborted= in the trace.
struct AbortCase {
  const char* name;
  Where where;
  uint8_t target;
  const char* traced_as;  // the abort's own line
};

class SimAspiAbortWhere : public SimAspiLayerTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(SimAspiAbortWhere, CompletesTheRequestOnceWithAborted) {
  const AbortCase& c = GetParam();
  auto layer = Layer(kDrives);
  uint8_t data[36];
  // The buffer is pre-filled with 0x5A so the final checks can prove that no inquiry data reached
  // an aborted request.
  std::memset(data, 0x5A, sizeof data);
  // EventHandle(1) is the only event the test accepts as signalled, and it must be signalled
  // exactly once.
  SRB_ExecSCSICmd srb = ExecRequest(0, c.target, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(1));
  SRB_Abort abort = AbortOf(&srb);

  // The warm-up request is run to completion by the worker, and its signal is then cleared. Only
  // the aborted request's event is counted afterwards.
  if (c.where == Where::kHungLater) {
    // The later drive hangs on its second INQUIRY only.
    uint8_t first[36] = {};
    SRB_ExecSCSICmd warm_up = ExecRequest(0, c.target, InquiryCdb(36), kFlagsIn, first, 36, EventHandle(9));
    layer->SendASPI32Command(&warm_up);
    ASSERT_TRUE(layer->RunQueued());
    platform_.signalled.clear();
  }
  platform_.Watch(&srb);
  // For kRunning the abort is sent from inside the platform's sleep hook, while the worker pauses
  // for the drive's latency. It completes there, and the later abort send on the test thread is
  // skipped.
  if (c.where == Where::kRunning) {
    platform_.on_sleep = [&] { EXPECT_EQ(layer->SendASPI32Command(&abort), kSsComp); };
  }

  // Every row starts out pending: target 1 hangs, and target 3 is always handed to the worker.
  EXPECT_EQ(layer->SendASPI32Command(&srb), kSsPending) << c.name;
  // The hung-later and running rows need the worker to take the request. RunQueued reports true
  // for having taken one, even though the request then hangs or is aborted. The queued row never
  // runs the worker, so its request is still in the queue when aborted.
  if (c.where == Where::kHungLater || c.where == Where::kRunning) {
    EXPECT_TRUE(layer->RunQueued()) << c.name;
  }
  // In the three rows not aborted from the sleep hook, the request must still be pending and
  // unsignalled at this point. The abort is then sent from the test thread.
  if (c.where != Where::kRunning) {
    EXPECT_EQ(srb.SRB_Status, kSsPending) << c.name << ": pending until aborted";
    EXPECT_TRUE(platform_.signalled.empty()) << c.name;
    EXPECT_EQ(layer->SendASPI32Command(&abort), kSsComp) << c.name;
  }

  EXPECT_EQ(abort.SRB_Status, kSsComp) << c.name;
  EXPECT_EQ(srb.SRB_Status, kSsAborted) << c.name;
  EXPECT_EQ(platform_.signalled, std::vector<void*>{EventHandle(1)}) << c.name;
  // After the abort the layer holds no hung request and has an empty queue, so nothing it keeps
  // could complete the request a second time.
  EXPECT_EQ(layer->hung_count(), 0u) << c.name;
  EXPECT_FALSE(layer->RunQueued()) << c.name << ": nothing left to run";
  EXPECT_EQ(data[0], 0x5A) << c.name << ": no data for an aborted request";
  if (c.where == Where::kQueued || c.where == Where::kRunning) {
    // drive(1) is the target-3 drive. Its empty trace shows that the abort landed before the drive
    // executed the command, both when queued and during the latency pause.
    EXPECT_TRUE(layer->drive(1).trace().empty()) << c.name << ": the drive never saw it";
  }
  EXPECT_EQ(platform_.signalled.size(), 1u) << c.name;
  // The abort itself reports status 0x01 and names the place where it found the request.
  EXPECT_TRUE(trace_.Contains(std::string("SC_ABORT_SRB ha=0 target=0 lun=0 flags=0x00 cdb=- len=0 status=0x01 "
                                          "asc=0x00 ascq=0x00 aborted=") +
                              c.traced_as))
      << c.name;
  // Exactly one line tells how the request itself ended.
  int request_lines = 0;
  // The warm-up INQUIRY of the hung-later row starts with the same prefix but does not end as hung
  // or aborted, so it is not counted.
  for (const std::string& line : trace_.Starting("SC_EXEC_SCSI_CMD ha=0 target=" + std::to_string(c.target))) {
    if (line.find("completion=hung") != std::string::npos || line.find("completion=aborted") != std::string::npos) {
      ++request_lines;
    }
  }
  EXPECT_EQ(request_lines, 1) << c.name;
}

const AbortCase kAbortCases[] = {
    {"hung on a now drive", Where::kHungNow, 1, "hung"},
    {"hung on a later drive", Where::kHungLater, 3, "hung"},
    {"still queued", Where::kQueued, 3, "queued"},
    {"in the worker's latency pause", Where::kRunning, 3, "running"},
};

// gtest parameter names allow only letters, digits and underscores, so spaces and apostrophes
// become underscores, e.g. "in the worker's latency pause" becomes
// "in_the_worker_s_latency_pause".
INSTANTIATE_TEST_SUITE_P(Where, SimAspiAbortWhere, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ' || ch == '\'') ch = '_';
                           }
                           return name;
                         });

// A request the layer has already completed is no longer its to abort. The abort fails with status
// 0x04 and aborted=none, and the completed request keeps its status and gets no second signal.
TEST_F(SimAspiAbort, ARequestNotPendingIsNotTheLayersToAbort) {
  auto layer = Layer(kDrives);
  uint8_t data[36] = {};
  SRB_ExecSCSICmd done = ExecRequest(0, 3, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(1));
  layer->SendASPI32Command(&done);
  ASSERT_TRUE(layer->RunQueued());
  ASSERT_EQ(done.SRB_Status, kSsComp);
  platform_.signalled.clear();

  // The same refusal is expected for a finished request and for a null pointer.
  for (void* target : {static_cast<void*>(&done), static_cast<void*>(nullptr)}) {
    SRB_Abort abort = AbortOf(target);
    EXPECT_EQ(layer->SendASPI32Command(&abort), kSsErr);
    EXPECT_EQ(abort.SRB_Status, kSsErr);
  }
  EXPECT_EQ(done.SRB_Status, kSsComp) << "a completed request keeps its status";
  EXPECT_TRUE(platform_.signalled.empty());
  EXPECT_TRUE(trace_.Contains("SC_ABORT_SRB ha=0 target=0 lun=0 flags=0x00 cdb=- len=0 status=0x04 asc=0x00 "
                              "ascq=0x00 aborted=none"));
}

// The first abort removes the hung request from the layer, so the second one finds nothing, fails
// with kSsErr and adds no second signal.
TEST_F(SimAspiAbort, AHungRequestAbortedTwiceIsCompletedOnce) {
  auto layer = Layer(kDrives);
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = ExecRequest(0, 1, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(1));
  platform_.Watch(&srb);
  layer->SendASPI32Command(&srb);
  SRB_Abort first = AbortOf(&srb), second = AbortOf(&srb);
  EXPECT_EQ(layer->SendASPI32Command(&first), kSsComp);
  EXPECT_EQ(layer->SendASPI32Command(&second), kSsErr);
  EXPECT_EQ(platform_.signalled.size(), 1u);
}

}  // namespace
}  // namespace odflash::sim::test
