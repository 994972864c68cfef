// Kernel services for native tests: a virtual clock and events that never
// make a single-threaded test wait for real.
//
// The waiting rule:
//   - a signalled event is taken at once (auto reset): kSignaled;
//   - an event for which a completion has been announced (ExpectSignal),
//     typically by a fake layer that will signal it from another thread, is
//     waited for for real until it is signalled: kSignaled;
//   - an infinite wait blocks for real as well once BlockOnInfiniteWaits(true)
//     is set (threaded tests, where other real threads set the events);
//   - otherwise nothing can ever signal the event: a finite wait advances the
//     virtual clock by its time-out and returns kTimeout at once, and an
//     infinite wait returns kFailed instead of hanging the test.
// A real wait gives up after the real-wait limit (30 s unless set) and
// returns kFailed, so that a broken test fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel_port.h"

namespace odflash::sim {

struct WaitRecord {
  OsHandle event = nullptr;
  uint32_t timeout_ms = 0;
  WaitResult result = WaitResult::kFailed;
};

class FakeKernel : public Kernel {
 public:
  FakeKernel() = default;
  FakeKernel(const FakeKernel&) = delete;
  FakeKernel& operator=(const FakeKernel&) = delete;

  // Kernel. Sleep advances the virtual clock and records the duration.
  void Sleep(uint32_t milliseconds) override;
  uint64_t NowMs() override;
  uint32_t PlatformId() override;
  OsHandle CreateAutoResetEvent() override;
  bool SetEvent(OsHandle event) override;
  bool ResetEvent(OsHandle event) override;
  WaitResult WaitForEvent(OsHandle event, uint32_t timeout_ms) override;
  void CloseEvent(OsHandle event) override;

  // --- Set-up -------------------------------------------------------------
  // Default: kPlatformWin32Windows (the ASPI back end).
  void SetPlatformId(uint32_t platform_id);
  // Moves the clock without recording a sleep (a fake layer's own delays).
  void AdvanceClock(uint64_t milliseconds);
  // The next `times` calls fail; times < 0: every call from now on, 0: none.
  void FailEventCreation(int times = 1);
  void FailResetEvent(int times = 1);
  void FailSetEvent(int times = 1);
  // Announces that `event` will be signalled by another thread; waits on it
  // block for real until then. Each SetEvent on it takes one announcement back.
  void ExpectSignal(OsHandle event);
  void BlockOnInfiniteWaits(bool block);
  void SetRealWaitLimit(std::chrono::milliseconds limit);
  // Called after every Sleep (outside the kernel's lock) with its duration.
  void SetSleepHook(std::function<void(uint32_t)> hook);

  // For a fake layer's completion thread: blocks (for real, at most `limit`)
  // until some thread waits on `event`, so that a test sees the wait path
  // every time. False when nobody came.
  bool WaitForWaiter(OsHandle event, std::chrono::milliseconds limit);

  // --- Observations -------------------------------------------------------
  std::vector<uint32_t> sleeps() const;
  uint64_t slept_ms() const;
  std::vector<WaitRecord> waits() const;
  int events_created() const;
  int events_open() const;
  bool IsSignaled(OsHandle event) const;
  int real_wait_limit_hits() const;

 private:
  struct Event {
    bool open = true;
    bool signaled = false;
    int expected_signals = 0;
    int waiters = 0;  // threads blocked in WaitForEvent on it
  };

  static bool TakeFailure(int& budget);
  Event* Find(OsHandle event);
  const Event* Find(OsHandle event) const;
  WaitResult RecordWait(OsHandle event, uint32_t timeout_ms, WaitResult result);

  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  std::condition_variable waiter_arrived_;
  uint64_t now_ms_ = 0;
  uint32_t platform_id_ = kPlatformWin32Windows;
  std::map<uintptr_t, Event> events_;
  uintptr_t next_handle_ = 0x1000;
  int events_created_ = 0;
  int fail_create_ = 0;
  int fail_reset_ = 0;
  int fail_set_ = 0;
  bool block_on_infinite_ = false;
  std::chrono::milliseconds real_wait_limit_{30000};
  int real_wait_limit_hits_ = 0;
  std::vector<uint32_t> sleeps_;
  std::vector<WaitRecord> waits_;
  std::function<void(uint32_t)> sleep_hook_;
};

}  // namespace odflash::sim
