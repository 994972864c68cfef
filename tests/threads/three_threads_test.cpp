// Normal mode's three threads: the main thread blinks while the flash
// thread runs the engine and the progress window's thread serves the
// window. Hand-overs by two auto-reset events and the done flag.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/app/support/app_bench.h"

namespace odflash {
namespace {

using apptest::AppBench;
using apptest::Identity;
using apptest::MakeImage;
using apptest::Platform;

const char kWarning[] = "WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF";

// The engine ends when the main thread's fake clock passes a point: the
// blink phases seen are then fixed.
TEST(ThreeThreadsTest, BlinksOnTheFakeClockUntilTheEngineHasReturned) {
  AppBench bench;
  bench.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
  bench.SetPackage({MakeImage("CDRW-4000 1.20")});

  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> engine_started{false};
  std::thread::id flash_thread;
  bench.flash = [&](FlashContext& context) {
    engine_started = true;
    // The progress window's controls were published before the start.
    EXPECT_NE(context.m_pProgress, nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    flash_thread = std::this_thread::get_id();
    cv.wait(lock, [&] { return release; });
    return FLASH_READ_ERROR;
  };
  CUpdateApp& app = bench.app();
  bench.kernel.SetSleepHook([&](uint32_t) {
    if (bench.kernel.NowMs() < 2600) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (release) return;
      release = true;
    }
    cv.notify_all();
    // Let the flash thread finish before the main thread looks again.
    while (!app.m_bFlashDone.load(std::memory_order_acquire)) std::this_thread::yield();
  });

  EXPECT_TRUE(bench.Run());

  EXPECT_TRUE(engine_started);
  EXPECT_NE(flash_thread, std::this_thread::get_id());
  std::vector<int> colors;
  std::vector<uint64_t> at;
  for (const auto& warning : bench.ui.progress_window.warnings()) {
    colors.push_back(warning.color);
    at.push_back(warning.at_ms);
    EXPECT_EQ(warning.text, kWarning);
  }
  EXPECT_EQ(colors, (std::vector<int>{4, 3, 4, 3}));
  EXPECT_EQ(at, (std::vector<uint64_t>{0, 1000, 1500, 2500}));
  EXPECT_EQ(bench.kernel.sleeps(), (std::vector<uint32_t>{1000, 500, 1000, 500}));
  // The result the flash thread stored is the one reported.
  ASSERT_EQ(bench.ui.message_dialog.shown.size(), 1u);
  EXPECT_EQ(bench.ui.message_dialog.shown[0].text, "\r\n BUFFER READ ERROR!!");
  EXPECT_LT(bench.log.IndexOf("progress.end"), bench.log.IndexOf("message.dialog"));
  EXPECT_EQ(bench.kernel.events_open(), 0);
}

struct EngineCase {
  const char* name;
  Platform platform;
  sim::AspiCompletion completion;
};

class ThreeThreadsEngineTest : public ::testing::TestWithParam<EngineCase> {};

// The real engine on the flash thread, with the device layer's requests
// completed at once or later from the fake layer's own thread.
TEST_P(ThreeThreadsEngineTest, EngineUpdatesTheDriveWhileTheWarningBlinks) {
  AppBench bench(GetParam().platform);
  bench.aspi.SetCompletion(GetParam().completion);
  sim::VirtualDrive& drive = bench.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
  std::vector<uint8_t> image = MakeImage("CDRW-4000 1.20", 5000);
  bench.SetPackage({image});

  EXPECT_TRUE(bench.Run());

  EXPECT_EQ(drive.program_count(), 1);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), drive.programmed().begin()));
  ASSERT_EQ(bench.ui.message_dialog.shown.size(), 1u);
  EXPECT_EQ(bench.ui.message_dialog.shown[0].icon, 141u);
  EXPECT_FALSE(bench.ui.progress_window.statuses().empty());
  EXPECT_EQ(bench.ui.progress_window.changes_without_window(), 0);
  std::vector<apptest::FakeProgressWindow::Warning> warnings = bench.ui.progress_window.warnings();
  for (size_t i = 0; i < warnings.size(); ++i) EXPECT_EQ(warnings[i].color, i % 2 == 0 ? 4 : 3);
  EXPECT_EQ(bench.kernel.events_open(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ThreeThreadsEngineTest,
    ::testing::Values(EngineCase{"AspiAtOnce", Platform::kWindows9x, sim::AspiCompletion::kAtOnce},
                      EngineCase{"AspiLater", Platform::kWindows9x, sim::AspiCompletion::kLater},
                      EngineCase{"PassThrough", Platform::kWindowsNt, sim::AspiCompletion::kAtOnce}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace odflash
