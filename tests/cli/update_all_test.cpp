// odflash update --all on the kernel-like fake with several virtual drives:
// each drive on its own thread and handle, failures kept to their own drive,
// the update order only where the drive's own transfer verified, the summary
// table, the exit code. Also run in the ThreadSanitizer build.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "tests/cli/cli_rig.h"

namespace odflash::testing {
namespace {

using sim::CommandKind;

// CliRig's drive as sg1, and more identical drives sg2, sg3, ...
struct TowerRig : CliRig {
  // Each drive from 2 up gets a VirtualDrive with the same identity as sg1, named sg<i> and paired
  // with sr<i-1>. With 4 drives the bus holds sg1..sg4 over sr0..sr3, which is what the summary
  // rows in the first test expect.
  explicit TowerRig(int drives) {
    for (int i = 2; i <= drives; ++i) {
      extra.push_back(std::make_unique<sim::VirtualDrive>(Identity()));
      sg.AddDevice("sg" + std::to_string(i), extra.back().get(), 5, "sr" + std::to_string(i - 1));
    }
  }
  // Maps a 1-based drive number to its VirtualDrive: 1 is the rig's own drive, and n from 2 up is
  // extra[n - 2]. n must lie between 1 and the count given to the constructor.
  sim::VirtualDrive& Drive(int n) { return n == 1 ? drive : *extra[static_cast<size_t>(n - 2)]; }

  // Devices (by name) that received a command of `kind`.
  std::multiset<std::string> DevicesSent(CommandKind kind) const {
    std::multiset<std::string> devices;
    // Only log entries that reached the drive count. The multiset keeps one element per command,
    // so count("sg1") gives how many commands of that kind sg1 received.
    for (const auto& e : sg.log()) {
      if (e.reached_drive && sim::VirtualDrive::Classify(e.cdb) == kind) devices.insert(e.device);
    }
    return devices;
  }

  // The drives live behind unique_ptr because sg keeps the raw pointer passed to AddDevice.
  // Growing the vector moves the pointers, not the drives, so those addresses stay valid.
  std::vector<std::unique_ptr<sim::VirtualDrive>> extra;
};

// Lets the drives' first buffer writes meet: each waits until all `count`
// drives have arrived (or a real-time limit passes, which the test reports).
// Drives updated one after the other never meet.
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}
  // The last thread to arrive wakes the rest, and every thread then waits until all count_ have
  // arrived. wait_for with a predicate returns false only if the count is still short after 20
  // seconds, which is recorded for the test to read after the run. When drives are updated one at
  // a time, the first drive waits the full 20 seconds and then carries on alone.
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == count_) met_.notify_all();
    if (!met_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= count_; })) {
      timed_out_ = true;
    }
  }
  // Takes the lock because the drive threads write timed_out_ under it.
  bool timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int count_;
  int arrived_ = 0;
  bool timed_out_ = false;
};

// Builds a fault on commands of the given kind with times set to -1, the value the stage-failure
// tests also use, and a fixed sense key and ASC. The first test and the JSON test rely on it to
// fail the chosen drive's transfer for the whole run.
sim::Fault Persistent(CommandKind kind, sim::FaultEffect effect) {
  sim::Fault fault;
  fault.kind = kind;
  fault.effect = effect;
  fault.times = -1;
  fault.sense_key = 0x04;
  fault.asc = 0x44;
  return fault;
}

TEST(OdflashUpdateAll, AFailingDriveNeverStopsTheOthersAndOnlyVerifiedDrivesGetTheOrder) {
  // Four drives: sg2 fails its buffer writes, sg3 gets corrupted read-back data, and sg1 and sg4
  // stay healthy.
  TowerRig rig(4);
  rig.Drive(2).AddFault(Persistent(CommandKind::kWriteBuffer, sim::FaultEffect::kCheckCondition));
  rig.Drive(3).AddFault(Persistent(CommandKind::kReadBuffer, sim::FaultEffect::kCorruptData));

  EXPECT_EQ(rig.Run({"update", "PKG", "--all", "--yes"}), cli::kExitSomeDrivesFailed)
      << rig.console.out << rig.console.err;

  // The update order reaches only sg1 and sg4, so a failed write or compare on one drive keeps
  // that drive from ever receiving it.
  EXPECT_EQ(rig.DevicesSent(CommandKind::kUpdateOrder), (std::multiset<std::string>{"sg1", "sg4"}));
  for (int n : {1, 4}) {
    EXPECT_EQ(rig.Drive(n).program_count(), 1) << "sg" << n;
    EXPECT_EQ(rig.Drive(n).identity().version, "120B") << "sg" << n;
    EXPECT_EQ(rig.Drive(n).programmed(), PlainImage(CliRig::kImageSize, "120B")) << "sg" << n;
  }
  for (int n : {2, 3}) {
    EXPECT_EQ(rig.Drive(n).program_count(), 0) << "sg" << n;
    EXPECT_EQ(rig.Drive(n).identity().version, "110B") << "sg" << n;
  }
  // The drive whose writes fail still had its whole chance, and the good
  // drives their whole transfer.
  EXPECT_EQ(rig.DevicesSent(CommandKind::kReadBuffer).count("sg1"), 64u);
  EXPECT_EQ(rig.DevicesSent(CommandKind::kReadBuffer).count("sg4"), 64u);

  // The summary: one row per drive, old and new version, result.
  const std::string& out = rig.console.out;
  // Rows for failed drives show "-" as the new version, then the stage and the drive's error text,
  // so the two kinds of failure stay apart.
  for (const char* row : {"/dev/sg1 (/dev/sr0)  110B  120B  ok",
                          "/dev/sg2 (/dev/sr1)  110B  -     write: BUFFER WRITE ERROR!!",
                          "/dev/sg3 (/dev/sr2)  110B  -     compare: BIOS DATA COMPARE ERROR!!",
                          "/dev/sg4 (/dev/sr3)  110B  120B  ok"}) {
    EXPECT_NE(out.find(row), std::string::npos) << row << "\n" << out;
  }
  EXPECT_NE(rig.console.err.find("2 of 4 drives were not updated"), std::string::npos)
      << rig.console.err;
  // Every drive's handle is closed at the end, the failed drives' handles included.
  EXPECT_EQ(rig.sg.open_descriptors(), 0);
}

TEST(OdflashUpdateAll, EveryDriveRunsAtTheSameTimeOnItsOwnThreadAndHandle) {
  constexpr int kDrives = 4;
  TowerRig rig(kDrives);
  Meeting meeting(kDrives);
  std::mutex mutex;
  std::map<int, std::set<std::thread::id>> threads;
  // The caller's thread id separates the survey's commands, sent from the main thread before the
  // update, from those of the per-drive workers.
  const std::thread::id caller = std::this_thread::get_id();
  for (int n = 1; n <= kDrives; ++n) {
    // The hook records the thread behind each call. Only a drive's first worker-thread call goes
    // on to the meeting, because `first` is computed under the lock, so each drive arrives once.
    rig.Drive(n).SetLatency(1, [&, n](uint32_t) {
      if (std::this_thread::get_id() == caller) return;  // the survey, before the update
      {
        std::lock_guard<std::mutex> lock(mutex);
        const bool first = threads[n].empty();
        threads[n].insert(std::this_thread::get_id());
        if (!first) return;
      }
      // Arrive is called after the lock is released. Called inside it, the first drive would hold
      // the mutex while waiting, the other drives' hooks could not get in to arrive, and the
      // meeting would always time out.
      meeting.Arrive();
    });
  }
  // --no-commit keeps the update order out, so the run ends after the transfer stage and no order
  // is expected at the end.
  ASSERT_EQ(rig.Run({"update", "PKG", "--all", "--yes", "--no-commit"}), cli::kExitOk)
      << rig.console.err;
  EXPECT_FALSE(meeting.timed_out()) << "the drives were not updated at the same time";

  // One thread per drive, none shared.
  std::set<std::thread::id> all;
  for (int n = 1; n <= kDrives; ++n) {
    // One thread id for a drive means all of that drive's hooked calls came from one thread. The
    // union of those ids having kDrives members means no thread served two drives.
    ASSERT_EQ(threads[n].size(), 1u) << "sg" << n;
    all.insert(*threads[n].begin());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kDrives));

  // Each drive's buffer commands on one descriptor of its own.
  std::map<std::string, std::set<int>> fds;
  for (const auto& e : rig.sg.log()) {
    // Collects, per device, the descriptors its write buffer commands used.
    if (sim::VirtualDrive::Classify(e.cdb) == CommandKind::kWriteBuffer) fds[e.device].insert(e.fd);
  }
  std::set<int> distinct;
  for (const auto& [device, set] : fds) {
    EXPECT_EQ(set.size(), 1u) << device;
    distinct.insert(set.begin(), set.end());
  }
  // Each device used one descriptor and the union has kDrives members, so no two drives shared a
  // handle.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kDrives));
  EXPECT_TRUE(rig.DevicesSent(CommandKind::kUpdateOrder).empty());
}

TEST(OdflashUpdateAll, IdenticalDrivesThatComeBackRenamedAreEachFoundOnce) {
  TowerRig rig(2);
  // Both identical drives leave the bus after the update order and return under new names. The run
  // must match each returning drive to one drive only, so both sg7 and sg8 must appear as
  // destinations.
  rig.sg.DropOffAfterUpdateOrder("sg1", 3, "sg7");
  rig.sg.DropOffAfterUpdateOrder("sg2", 3, "sg8");
  EXPECT_EQ(rig.Run({"update", "PKG", "--all", "--yes"}), cli::kExitOk) << rig.console.err;
  const std::string& out = rig.console.out;
  const bool seven = out.find("-> /dev/sg7") != std::string::npos;
  const bool eight = out.find("-> /dev/sg8") != std::string::npos;
  EXPECT_TRUE(seven && eight) << out;
}

TEST(OdflashUpdateAll, DrivesThePackageDoesNotFitAreLeftAlone) {
  TowerRig rig(2);
  // A drive of another model, for which the package has no image, sits on the bus beside the two
  // matching ones.
  sim::VirtualDrive other(Identity("110B", "DVDRW-9000"));
  rig.sg.AddDevice("sg5", &other, 5, "sr4");
  EXPECT_EQ(rig.Run({"update", "PKG", "--all", "--yes"}), cli::kExitOk) << rig.console.err;
  EXPECT_EQ(rig.DevicesSent(CommandKind::kWriteBuffer).count("sg5"), 0u);
  EXPECT_EQ(rig.console.out.find("/dev/sg5"), std::string::npos) << rig.console.out;
  // The closing line counts only the two fitting drives, so the foreign drive is neither updated
  // nor counted as a failure.
  EXPECT_NE(rig.console.out.find("All 2 drives updated."), std::string::npos);
}

TEST(OdflashUpdateAll, JsonEventsNameTheirDriveAndEndWithTheSummary) {
  TowerRig rig(2);
  rig.Drive(2).AddFault(Persistent(CommandKind::kWriteBuffer, sim::FaultEffect::kCheckCondition));
  EXPECT_EQ(rig.Run({"update", "PKG", "--all", "--yes", "--json"}), cli::kExitSomeDrivesFailed);
  std::map<std::string, int> progress_per_device;
  nlohmann::json summary;
  nlohmann::json result;
  // With --json every stdout line must be one JSON object. parse with exceptions off returns a
  // discarded value instead of throwing, and the assert turns that into a failure that names the
  // line.
  std::istringstream lines(rig.console.out);
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(event.is_discarded()) << line;
    // Progress events carry the device path. summary and result keep the last event of their type.
    if (event["event"] == "progress") ++progress_per_device[event["device"].get<std::string>()];
    if (event["event"] == "summary") summary = event;
    if (event["event"] == "result") result = event;
  }
  EXPECT_GT(progress_per_device["/dev/sg1"], 0);
  ASSERT_EQ(summary["drives"].size(), 2u);
  // Summary entries come in drive order, sg1 then sg2. The failed drive's outcome names its stage,
  // "write", and its new_version is null.
  EXPECT_EQ(summary["drives"][0]["outcome"], "ok");
  EXPECT_EQ(summary["drives"][0]["new_version"], "120B");
  EXPECT_EQ(summary["drives"][1]["outcome"], "write");
  EXPECT_TRUE(summary["drives"][1]["new_version"].is_null());
  EXPECT_EQ(result["exit_code"], cli::kExitSomeDrivesFailed);
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  int code;
};

class OdflashUpdateAllRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Nothing reaches any drive's buffer when the run may not start.
TEST_P(OdflashUpdateAllRefusal, NothingIsWritten) {
  TowerRig rig(3);
  // Each case must exit with its own code and leave every drive's buffer untouched. UnknownVersion
  // gives kExitSomeDrivesFailed here, while the single-drive run in update_test gives kExitNoMatch
  // for the same version.
  EXPECT_EQ(rig.Run(GetParam().args), GetParam().code) << rig.console.err;
  EXPECT_TRUE(rig.DevicesSent(CommandKind::kWriteBuffer).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdflashUpdateAllRefusal,
    ::testing::Values(
        RefusalCase{"NoTerminalNoYes", {"update", "PKG", "--all"}, cli::kExitRefused},
        RefusalCase{"WithDevice", {"update", "PKG", "--all", "--yes", "--device", "/dev/sg1"},
                    cli::kExitUsage},
        RefusalCase{"UnknownVersion", {"update", "PKG", "--all", "--yes", "--version", "999Z"},
                    cli::kExitSomeDrivesFailed}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(OdflashUpdateAll, TheQuestionsAreAskedOnceForAllDrives) {
  TowerRig rig(3);
  rig.console.input_terminal = true;
  // The first answer accepts and the second refuses, so the run ends refused before any write.
  // Each question is asked once and names all 3 drives.
  rig.console.answers = {"y", "n"};
  EXPECT_EQ(rig.Run({"update", "PKG", "--all"}), cli::kExitRefused);
  EXPECT_NE(rig.console.out.find("update the firmware of these 3 drives?"), std::string::npos)
      << rig.console.out;
  EXPECT_TRUE(rig.DevicesSent(CommandKind::kWriteBuffer).empty());

  // The rig is reused. With two yes answers all three drives get the update order, and since the
  // first run sent none, the count of 3 comes from this run alone.
  rig.console.answers = {"y", "y"};
  EXPECT_EQ(rig.Run({"update", "PKG", "--all"}), cli::kExitOk) << rig.console.err;
  EXPECT_EQ(rig.DevicesSent(CommandKind::kUpdateOrder).size(), 3u);
}

}  // namespace
}  // namespace odflash::testing
