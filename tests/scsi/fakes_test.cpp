// The fake kernel's waiting rule and failure injection, and the scripted
// message box: the device layer's tests and the engine's rely on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/scripted_message_box.h"

namespace odflash::sim {
namespace {

// Exercises the fake kernel and the scripted message box that the device-layer and engine tests
// run on. Sleeps, and timed waits that nobody will signal, move a virtual clock instead of passing
// real time. ExpectSignal and BlockOnInfiniteWaits turn a wait into a real one, which a second
// thread ends by calling WaitForWaiter and then SetEvent. Injected failures are counted per call,
// and a negative count fails every call until the count is set back to zero. The message box
// answers from its queue first and then by button style, and it records every text and style it
// shows.
TEST(FakeKernelTest, SleepAdvancesTheVirtualClockAndIsRecorded) {
  FakeKernel kernel;
  uint32_t hooked = 0;
  kernel.SetSleepHook([&](uint32_t ms) { hooked += ms; });
  kernel.Sleep(3000);
  kernel.Sleep(500);
  kernel.AdvanceClock(7);
  // The 3000 and 500 ms sleeps plus the 7 ms advance give 3507. AdvanceClock moves the clock
  // without adding to sleeps() or to the hook's total, so both stay at 3500.
  EXPECT_EQ(kernel.NowMs(), 3507u);
  EXPECT_EQ(kernel.sleeps(), (std::vector<uint32_t>{3000, 500}));
  EXPECT_EQ(kernel.slept_ms(), 3500u);
  EXPECT_EQ(hooked, 3500u);
}

TEST(FakeKernelTest, SignalledEventIsTakenOnceAutoReset) {
  FakeKernel kernel;
  const OsHandle event = kernel.CreateAutoResetEvent();
  ASSERT_NE(event, nullptr);
  // With auto-reset, one SetEvent satisfies exactly one wait, so the second wait below finds the
  // event cleared and times out.
  EXPECT_TRUE(kernel.SetEvent(event));
  EXPECT_EQ(kernel.WaitForEvent(event, 100), WaitResult::kSignaled);
  EXPECT_EQ(kernel.WaitForEvent(event, 100), WaitResult::kTimeout);
  EXPECT_TRUE(kernel.SetEvent(event));
  // ResetEvent clears a pending signal before anyone waits for it.
  EXPECT_TRUE(kernel.ResetEvent(event));
  EXPECT_EQ(kernel.WaitForEvent(event, 100), WaitResult::kTimeout);
}

TEST(FakeKernelTest, WaitNobodyWillEndTimesOutOnTheVirtualClock) {
  FakeKernel kernel;
  const OsHandle event = kernel.CreateAutoResetEvent();
  // No thread can signal this event, so the 30000 ms wait runs out on the virtual clock, and NowMs
  // afterwards equals the time-out exactly.
  EXPECT_EQ(kernel.WaitForEvent(event, 30000), WaitResult::kTimeout);
  EXPECT_EQ(kernel.NowMs(), 30000u);
  // An infinite wait nobody can end fails instead of hanging the test.
  EXPECT_EQ(kernel.WaitForEvent(event, kWaitInfinite), WaitResult::kFailed);
  // The failed infinite wait leaves the virtual clock where it was.
  EXPECT_EQ(kernel.NowMs(), 30000u);
}

TEST(FakeKernelTest, AnnouncedSignalIsWaitedForForReal) {
  FakeKernel kernel;
  const OsHandle event = kernel.CreateAutoResetEvent();
  // Announcing the signal makes the next wait on this event a real wait instead of an immediate
  // virtual time-out.
  kernel.ExpectSignal(event);
  std::atomic<bool> set{false};
  std::thread signaller([&] {
    // WaitForWaiter returns once the main thread is blocked in WaitForEvent, so the event is set
    // only after the wait has begun. The 10 s bound keeps a broken fake from hanging this thread.
    ASSERT_TRUE(kernel.WaitForWaiter(event, std::chrono::seconds(10)));
    set = true;
    kernel.SetEvent(event);
  });
  EXPECT_EQ(kernel.WaitForEvent(event, 1000), WaitResult::kSignaled);
  EXPECT_TRUE(set);
  signaller.join();
  // A real wait does not move the virtual clock.
  EXPECT_EQ(kernel.NowMs(), 0u);
  // The announcement was used up by the signal.
  EXPECT_EQ(kernel.WaitForEvent(event, 1000), WaitResult::kTimeout);
}

TEST(FakeKernelTest, InfiniteWaitsBlockWhenAskedTo) {
  FakeKernel kernel;
  // Without this switch, an infinite wait that nobody can end returns kFailed, as the previous
  // test shows.
  kernel.BlockOnInfiniteWaits(true);
  const OsHandle event = kernel.CreateAutoResetEvent();
  std::thread signaller([&] {
    kernel.WaitForWaiter(event, std::chrono::seconds(10));
    kernel.SetEvent(event);
  });
  EXPECT_EQ(kernel.WaitForEvent(event, kWaitInfinite), WaitResult::kSignaled);
  signaller.join();
}

TEST(FakeKernelTest, RealWaitGivesUpAtTheLimit) {
  FakeKernel kernel;
  // With a 1 ms limit, the real wait started by the unkept announcement gives up with kFailed and
  // is counted as one limit hit.
  kernel.SetRealWaitLimit(std::chrono::milliseconds(1));
  const OsHandle event = kernel.CreateAutoResetEvent();
  kernel.ExpectSignal(event);  // a promise nobody keeps
  EXPECT_EQ(kernel.WaitForEvent(event, 1000), WaitResult::kFailed);
  EXPECT_EQ(kernel.real_wait_limit_hits(), 1);
}

TEST(FakeKernelTest, InjectedFailuresCountDown) {
  FakeKernel kernel;
  // Counts apply per call: 1 fails only the next creation, 2 fails the next two resets, and -1
  // fails every SetEvent until a count of 0 clears it.
  kernel.FailEventCreation(1);
  EXPECT_EQ(kernel.CreateAutoResetEvent(), nullptr);
  const OsHandle event = kernel.CreateAutoResetEvent();
  ASSERT_NE(event, nullptr);
  kernel.FailResetEvent(2);
  kernel.FailSetEvent(-1);
  EXPECT_FALSE(kernel.ResetEvent(event));
  EXPECT_FALSE(kernel.ResetEvent(event));
  EXPECT_TRUE(kernel.ResetEvent(event));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(kernel.SetEvent(event));
  kernel.FailSetEvent(0);
  EXPECT_TRUE(kernel.SetEvent(event));
  // The failed creation is not counted, so only one event was ever created.
  EXPECT_EQ(kernel.events_created(), 1);
}

TEST(FakeKernelTest, ClosedEventsAreNeverReusedOrSignalled) {
  FakeKernel kernel;
  const OsHandle first = kernel.CreateAutoResetEvent();
  kernel.CloseEvent(first);
  const OsHandle second = kernel.CreateAutoResetEvent();
  // A closed handle is never handed out again, so a stale handle cannot reach the new event.
  EXPECT_NE(first, second);
  EXPECT_FALSE(kernel.SetEvent(first));
  EXPECT_EQ(kernel.WaitForEvent(first, 10), WaitResult::kFailed);
  EXPECT_FALSE(kernel.IsSignaled(second));
  // The closed event no longer counts as open, which leaves only the second one.
  EXPECT_EQ(kernel.events_open(), 1);
}

TEST(ScriptedMessageBoxTest, AnswersFromTheQueueThenByStyle) {
  ScriptedMessageBox box;
  // The queued kIdNo answers the first box. Once the queue is empty, a yes/no style answers kIdYes
  // and an OK style answers kIdOk.
  box.QueueAnswer(kIdNo);
  EXPECT_EQ(box.ShowMessageBox("Update now?", kMbYesNo | kMbIconQuestion), kIdNo);
  EXPECT_EQ(box.ShowMessageBox("Update now?", kMbYesNo | kMbIconQuestion), kIdYes);
  EXPECT_EQ(box.ShowMessageBox("Event Set Failure !", kMbOk), kIdOk);
  // Every box is recorded in the order shown, with its text and style, whether the answer came
  // from the queue or from the style.
  ASSERT_EQ(box.count(), 3u);
  EXPECT_EQ(box.shown()[2].text, "Event Set Failure !");
  EXPECT_EQ(box.shown()[0].style, kMbYesNo | kMbIconQuestion);
}

}  // namespace
}  // namespace odflash::sim
