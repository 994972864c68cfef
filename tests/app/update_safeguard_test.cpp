// The safeguards of the update: the system is kept awake and a session end
// refused from the first buffer write until the result is known, in every
// mode of the update; a refused session end leaves one line in the log and
// changes nothing else of the run; nothing is guarded when nothing is
// written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/support/app_bench.h"
#include "tests/app/support/recording_session_guard.h"

namespace odflash {
namespace {

using apptest::AppBench;
using apptest::Identity;
using apptest::MakeImage;
using apptest::Platform;
using apptest::RecordingSessionGuard;

struct GuardedRun {
  AppBench bench;
  RecordingSessionGuard guard{bench.log};
  sim::VirtualDrive* drive = nullptr;

  explicit GuardedRun(Platform platform, bool with_guard = true) : bench(platform) {
    drive = &bench.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
    bench.SetPackage({MakeImage("CDRW-4000 1.20", 3000)});
    if (with_guard) bench.session_guard = &guard;
  }
  int Index(const std::string& event) const { return bench.log.IndexOf(event); }
  // The events of the run other than the guard's own.
  std::vector<std::string> RunEvents() const {
    std::vector<std::string> events;
    for (const std::string& e : bench.log.events()) {
      if (e.compare(0, 6, "guard.") != 0) events.push_back(e);
    }
    return events;
  }
};

struct ModeRow {
  const char* name;
  Platform platform;
  std::vector<std::string> arguments;
};

class SafeguardSpan : public ::testing::TestWithParam<ModeRow> {};

TEST_P(SafeguardSpan, FromTheFirstBufferWriteUntilTheResultIsKnown) {
  GuardedRun run(GetParam().platform);
  run.bench.SetArguments(GetParam().arguments);
  size_t commands_at_begin = 0;
  run.guard.at_begin = [&] { commands_at_begin = run.drive->trace().size(); };
  int programmed_at_end = -1;
  uint64_t clock_at_end = 0;
  run.guard.at_end = [&] {
    programmed_at_end = run.drive->program_count();
    clock_at_end = run.bench.kernel.NowMs();
  };

  EXPECT_TRUE(run.bench.Run());
  EXPECT_EQ(run.guard.begins, 1);
  EXPECT_EQ(run.guard.ends, 1);
  // Begun with identification done and nothing written yet; the next
  // command is the first chunk's write.
  EXPECT_EQ(commands_at_begin, 2u);
  ASSERT_GT(run.drive->trace().size(), 2u);
  EXPECT_EQ(run.drive->trace()[2].kind, sim::CommandKind::kWriteBuffer);
  EXPECT_LT(run.Index("selection.end 1"), run.Index("guard.begin"));
  // Ended once the drive was programmed and the engine's wait was over,
  // before the result is shown (whose restart must not be refused).
  EXPECT_EQ(programmed_at_end, 1);
  EXPECT_GE(clock_at_end, 10000u);
  EXPECT_LT(run.Index("guard.end"), run.Index("message.dialog"));
  if (run.bench.log.Contains("debug.end")) {
    EXPECT_LT(run.Index("guard.end"), run.Index("debug.end"));  // before the log loses its window
  }
  EXPECT_FALSE(run.guard.RequestSessionEnd());  // afterwards a session may end
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, SafeguardSpan,
    ::testing::Values(ModeRow{"ThreeThreads", Platform::kWindows9x, {}},
                      ModeRow{"MainThread", Platform::kWindows9x, {"x", "SCR"}},
                      ModeRow{"DebugWindow", Platform::kWindows9x, {"/LOG", "SCR"}},
                      ModeRow{"LogFileOnNt", Platform::kWindowsNt, {"/LOG", "FILE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Safeguard, AFailedUpdateEndsItBeforeTheErrorMessage) {
  GuardedRun run(Platform::kWindows9x);
  sim::Fault fault;
  fault.kind = sim::CommandKind::kWriteBuffer;
  fault.times = -1;
  run.drive->AddFault(fault);
  EXPECT_TRUE(run.bench.Run());
  EXPECT_EQ(run.guard.begins, 1);
  EXPECT_EQ(run.guard.ends, 1);
  EXPECT_LT(run.Index("guard.end"), run.Index("message.dialog"));
}

TEST(Safeguard, NothingIsGuardedWhenNothingIsWritten) {
  GuardedRun run(Platform::kWindows9x);
  run.bench.ui.selection_dialog.SetScript(nullptr);  // the user cancels
  EXPECT_FALSE(run.bench.Run());
  run.bench.DestroyApp();
  EXPECT_EQ(run.guard.begins, 0);
  EXPECT_EQ(run.guard.ends, 0);
}

// A session end asked for while the drive programs itself (during the
// engine's wait) is refused with one line in the log file; the run is
// otherwise the one without any guard: the same windows, messages and
// commands, the drive programmed.
TEST(Safeguard, ARefusedSessionEndIsLoggedAndChangesNothingElse) {
  GuardedRun guarded(Platform::kWindows9x);
  GuardedRun plain(Platform::kWindows9x, false);
  bool refused = false;
  guarded.bench.kernel.SetSleepHook([&](uint32_t ms) {
    if (ms == 10000) refused = guarded.guard.RequestSessionEnd();
  });
  for (GuardedRun* run : {&guarded, &plain}) {
    run->bench.SetArguments({"/LOG", "FILE"});
    EXPECT_TRUE(run->bench.Run());
    EXPECT_EQ(run->drive->program_count(), 1);
  }
  EXPECT_TRUE(refused);
  ASSERT_EQ(guarded.bench.memory_log_files.files.size(), 1u);
  EXPECT_EQ(guarded.bench.memory_log_files.files[0].bytes,
            "Session end refused: the drive's firmware is being written.\r\n");
  ASSERT_EQ(plain.bench.memory_log_files.files.size(), 1u);
  EXPECT_EQ(plain.bench.memory_log_files.files[0].bytes, "");
  EXPECT_EQ(guarded.RunEvents(), plain.RunEvents());
  EXPECT_EQ(guarded.bench.ui.message_box.texts(), plain.bench.ui.message_box.texts());
  EXPECT_EQ(guarded.drive->trace().size(), plain.drive->trace().size());
}

TEST(Safeguard, ARefusalWithoutALogShowsNothing) {
  GuardedRun run(Platform::kWindows9x);
  bool refused = false;
  run.bench.kernel.SetSleepHook([&](uint32_t ms) {
    if (ms == 10000) refused = run.guard.RequestSessionEnd();
  });
  EXPECT_TRUE(run.bench.Run());
  EXPECT_TRUE(refused);
  EXPECT_TRUE(run.bench.memory_log_files.files.empty());
  ASSERT_EQ(run.bench.ui.message_box.count(), 1u);  // the confirmation question alone
  EXPECT_EQ(run.bench.ui.message_box.texts()[0].compare(0, 12, "Are you sure"), 0);
}

}  // namespace
}  // namespace odflash
