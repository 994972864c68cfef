// The warning line's blinking on the fake clock: phases of code 4 for
// 1000 ms and code 3 for 500 ms, the done flag tested before each phase.
#include <gtest/gtest.h>

#include <vector>

#include "app/logic/update_app.h"
#include "tests/app/support/scripted_ui.h"

namespace odflash {
namespace {

struct BlinkCase {
  uint64_t engine_ends_at_ms;  // the done flag reads true from then on
  std::vector<int> colors;
  std::vector<uint64_t> changed_at_ms;
};

class BlinkLoopTest : public ::testing::TestWithParam<BlinkCase> {};

TEST_P(BlinkLoopTest, AlternatesUntilTheEngineIsDone) {
  sim::FakeKernel kernel;
  apptest::EventLog log;
  apptest::FakeProgressWindow window(log, kernel);
  const uint64_t ends_at = GetParam().engine_ends_at_ms;

  RunBlinkLoop(kernel, window, [&] { return kernel.NowMs() >= ends_at; });

  std::vector<int> colors;
  std::vector<uint64_t> at;
  for (const auto& warning : window.warnings()) {
    colors.push_back(warning.color);
    at.push_back(warning.at_ms);
    EXPECT_EQ(warning.text, "WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF");
  }
  EXPECT_EQ(colors, GetParam().colors);
  EXPECT_EQ(at, GetParam().changed_at_ms);
  // The flag is seen at the end of the phase in which the engine ended.
  std::vector<uint32_t> sleeps;
  for (size_t i = 0; i < colors.size(); ++i) sleeps.push_back(colors[i] == 4 ? 1000u : 500u);
  EXPECT_EQ(kernel.sleeps(), sleeps);
}

INSTANTIATE_TEST_SUITE_P(
    Timings, BlinkLoopTest,
    ::testing::Values(BlinkCase{0, {}, {}},
                      BlinkCase{1, {4}, {0}},
                      BlinkCase{1000, {4}, {0}},
                      BlinkCase{1001, {4, 3}, {0, 1000}},
                      BlinkCase{3200, {4, 3, 4, 3, 4}, {0, 1000, 1500, 2500, 3000}}));

}  // namespace
}  // namespace odflash
