/*
 * Simulates the kernel services for tests: a virtual millisecond clock moved by Sleep and by
 * timed-out waits, auto-reset events keyed by handle numbers that are never reused, and budgets
 * that make event creation, set or reset fail a chosen number of times. All state is guarded by
 * mutex_. signalled_ wakes blocked waiters when an event is set or closed, and waiter_arrived_
 * wakes WaitForWaiter when a thread starts blocking. A wait blocks in real time only after
 * ExpectSignal, or for infinite waits when that is switched on, and then for at most
 * real_wait_limit_.
 */
#include "sim/fakes/fake_kernel.h"

#include <numeric>
#include <utility>

namespace odflash::sim {

namespace {

uintptr_t IdOf(OsHandle handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

// A budget of 0 never fails, a positive budget counts down once per failure, and a negative one
// fails every time. With 2, the first two calls fail and the third succeeds.
bool FakeKernel::TakeFailure(int& budget) {
  if (budget == 0) return false;
  if (budget > 0) --budget;
  return true;
}

FakeKernel::Event* FakeKernel::Find(OsHandle event) {
  auto it = events_.find(IdOf(event));
  return it == events_.end() ? nullptr : &it->second;
}

const FakeKernel::Event* FakeKernel::Find(OsHandle event) const {
  auto it = events_.find(IdOf(event));
  return it == events_.end() ? nullptr : &it->second;
}

// The hook is copied under the lock and called after unlocking, so it can call back into the
// kernel without deadlocking.
void FakeKernel::Sleep(uint32_t milliseconds) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ms_ += milliseconds;
    sleeps_.push_back(milliseconds);
    hook = sleep_hook_;
  }
  if (hook) hook(milliseconds);
}

uint64_t FakeKernel::NowMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_ms_;
}

uint32_t FakeKernel::PlatformId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return platform_id_;
}

OsHandle FakeKernel::CreateAutoResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TakeFailure(fail_create_)) return nullptr;
  // Handles are numbers that are never reused, so a signal sent to a closed
  // event cannot reach a newer one.
  const uintptr_t id = next_handle_;
  next_handle_ += 4;
  events_[id] = Event{};
  ++events_created_;
  return reinterpret_cast<OsHandle>(id);
}

bool FakeKernel::SetEvent(OsHandle event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (TakeFailure(fail_set_)) return false;
    Event* state = Find(event);
    if (state == nullptr || !state->open) return false;
    state->signaled = true;
    // Each signal uses up one announced signal. When none are left, later waits on this event stop
    // blocking again.
    if (state->expected_signals > 0) --state->expected_signals;
  }
  signalled_.notify_all();
  return true;
}

bool FakeKernel::ResetEvent(OsHandle event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (TakeFailure(fail_reset_)) return false;
  Event* state = Find(event);
  if (state == nullptr || !state->open) return false;
  state->signaled = false;
  return true;
}

WaitResult FakeKernel::RecordWait(OsHandle event, uint32_t timeout_ms, WaitResult result) {
  waits_.push_back(WaitRecord{event, timeout_ms, result});
  return result;
}

WaitResult FakeKernel::WaitForEvent(OsHandle event, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  Event* state = Find(event);
  if (state == nullptr || !state->open) return RecordWait(event, timeout_ms, WaitResult::kFailed);
  // Auto-reset: a successful wait clears the signal, so one SetEvent releases one wait.
  if (state->signaled) {
    state->signaled = false;
    return RecordWait(event, timeout_ms, WaitResult::kSignaled);
  }

  const bool infinite = timeout_ms == kWaitInfinite;
  const bool someone_will_signal = state->expected_signals > 0;
  // With no announced signal, a finite wait times out at once and moves the virtual clock by the
  // timeout (a 500 ms wait adds 500). An infinite wait fails instead, unless BlockOnInfiniteWaits
  // is on.
  if (!someone_will_signal && !(infinite && block_on_infinite_)) {
    if (infinite) return RecordWait(event, timeout_ms, WaitResult::kFailed);
    now_ms_ += timeout_ms;
    return RecordWait(event, timeout_ms, WaitResult::kTimeout);
  }

  const uintptr_t id = IdOf(event);
  // The waiter count is raised before blocking, so WaitForWaiter can see that the caller has
  // started to wait.
  ++state->waiters;
  waiter_arrived_.notify_all();
  const bool done = signalled_.wait_for(lock, real_wait_limit_, [this, id] {
    const Event& e = events_[id];
    return e.signaled || !e.open;
  });
  Event& after = events_[id];
  --after.waiters;
  // Hitting the real-time limit is counted and reported as a failure rather than a timeout, and
  // the virtual clock does not move.
  if (!done) {
    ++real_wait_limit_hits_;
    return RecordWait(event, timeout_ms, WaitResult::kFailed);
  }
  // Woken without a signal, the event must have been closed while this thread waited.
  if (!after.signaled) return RecordWait(event, timeout_ms, WaitResult::kFailed);  // closed
  after.signaled = false;
  return RecordWait(event, timeout_ms, WaitResult::kSignaled);
}

void FakeKernel::CloseEvent(OsHandle event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Event* state = Find(event);
    if (state == nullptr) return;
    // Closing only marks the event, so later calls on the handle fail and events_open stops
    // counting it. The notify wakes blocked waiters, which then fail.
    state->open = false;
  }
  signalled_.notify_all();
}

bool FakeKernel::WaitForWaiter(OsHandle event, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uintptr_t id = IdOf(event);
  if (events_.count(id) == 0) return false;
  // True once a thread is blocked in WaitForEvent on this event; false for an unknown handle or
  // when the limit passes first.
  return waiter_arrived_.wait_for(lock, limit, [this, id] { return events_[id].waiters > 0; });
}

void FakeKernel::SetPlatformId(uint32_t platform_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  platform_id_ = platform_id;
}

void FakeKernel::AdvanceClock(uint64_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ms_ += milliseconds;
}

void FakeKernel::FailEventCreation(int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_create_ = times;
}

void FakeKernel::FailResetEvent(int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_reset_ = times;
}

void FakeKernel::FailSetEvent(int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_set_ = times;
}

void FakeKernel::ExpectSignal(OsHandle event) {
  std::lock_guard<std::mutex> lock(mutex_);
  Event* state = Find(event);
  if (state != nullptr) ++state->expected_signals;
}

void FakeKernel::BlockOnInfiniteWaits(bool block) {
  std::lock_guard<std::mutex> lock(mutex_);
  block_on_infinite_ = block;
}

void FakeKernel::SetRealWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  real_wait_limit_ = limit;
}

void FakeKernel::SetSleepHook(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  sleep_hook_ = std::move(hook);
}

std::vector<uint32_t> FakeKernel::sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

uint64_t FakeKernel::slept_ms() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sums in uint64_t, so many long sleeps do not overflow the total.
  return std::accumulate(sleeps_.begin(), sleeps_.end(), uint64_t{0});
}

std::vector<WaitRecord> FakeKernel::waits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

int FakeKernel::events_created() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_created_;
}

int FakeKernel::events_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int open = 0;
  for (const auto& entry : events_) open += entry.second.open ? 1 : 0;
  return open;
}

bool FakeKernel::IsSignaled(OsHandle event) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Event* state = Find(event);
  return state != nullptr && state->signaled;
}

int FakeKernel::real_wait_limit_hits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return real_wait_limit_hits_;
}

}  // namespace odflash::sim
