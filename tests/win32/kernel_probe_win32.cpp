// Probe of the Win32 kernel binding: events, timed waits, sleep and the
// widened tick clock, against the real system (Wine in the checks).
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/win32_kernel.h"
#include "tests/win32/probe_report.h"

namespace {

using odflash::WaitResult;
using odflash::probe::Number;

struct ClockCase {
  const char* name;
  uint64_t before;  // clock state: wraps in the high half, last count low
  uint32_t ticks;
  uint64_t expected;
};

// The wrap rule of the tick clock, which real time cannot reach in a run.
const ClockCase kClockCases[] = {
    {"clock follows a later count", 1000, 5000, 5000},
    {"clock takes a step of almost half the range", 0, 0x7FFFFFFFu, 0x7FFFFFFFull},
    {"clock counts a wrap", 0xFFFFFF00u, 0x10, 0x100000010ull},
    {"clock counts a second wrap", 0x1FFFFFFF0ull, 0x05, 0x200000005ull},
    {"late reader does not run the clock back", 5000, 4990, 5000},
    {"late reader after a wrap keeps the wrap", 0x100000010ull, 0xFFFFFFF0u, 0x100000010ull},
};

DWORD WINAPI SetAfterPause(void* event) {
  ::Sleep(50);
  ::SetEvent(static_cast<HANDLE>(event));
  return 0;
}

}  // namespace

int main() {
  odflash::probe::Report report("kernel_probe");
  odflash::Win32Kernel kernel;
  const uint64_t first = kernel.NowMs();
  const uint32_t ticks = ::GetTickCount();
  report.Check(first <= ticks && ticks - first < 1000, "clock starts at the tick count",
               Number(first) + " vs " + Number(ticks));

  for (const ClockCase& c : kClockCases) {
    std::atomic<uint64_t> clock{c.before};
    const uint64_t now = odflash::AdvanceTickClock(clock, c.ticks);
    report.Check(now == c.expected && clock.load() == c.expected, c.name, Number(now));
  }

  const uint32_t platform = kernel.PlatformId();
  report.Check(platform == odflash::kPlatformWin32Windows || platform == odflash::kPlatformWin32Nt,
               "platform id is 9x or NT", Number(platform));

  odflash::OsHandle event = kernel.CreateAutoResetEvent();
  if (!report.Check(event != nullptr, "event created")) {
    return report.ExitCode();
  }
  report.Check(kernel.WaitForEvent(event, 0) == WaitResult::kTimeout, "new event is not signalled");
  report.Check(kernel.SetEvent(event), "event set");
  report.Check(kernel.WaitForEvent(event, 0) == WaitResult::kSignaled, "set event ends a wait");
  report.Check(kernel.WaitForEvent(event, 0) == WaitResult::kTimeout,
               "event resets itself after one wait");
  kernel.SetEvent(event);
  report.Check(kernel.ResetEvent(event), "event reset");
  report.Check(kernel.WaitForEvent(event, 0) == WaitResult::kTimeout, "reset clears a set event");

  uint64_t start = kernel.NowMs();
  const WaitResult timed = kernel.WaitForEvent(event, 100);
  uint64_t elapsed = kernel.NowMs() - start;
  // The tick count moves in steps of up to 16 ms on real systems.
  report.Check(timed == WaitResult::kTimeout && elapsed >= 80 && elapsed < 3000,
               "timed wait lasts its time-out", Number(elapsed));

  HANDLE thread = ::CreateThread(nullptr, 0, SetAfterPause, event, 0, nullptr);
  start = kernel.NowMs();
  const WaitResult woken = kernel.WaitForEvent(event, 5000);
  elapsed = kernel.NowMs() - start;
  report.Check(thread != nullptr && woken == WaitResult::kSignaled && elapsed < 4000,
               "event set by another thread ends the wait", Number(elapsed));
  if (thread != nullptr) {
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
  }

  start = kernel.NowMs();
  kernel.Sleep(50);
  elapsed = kernel.NowMs() - start;
  // The tick clock may step in coarse increments (16 ms and more under load),
  // so only half the sleep is certain to show.
  report.Check(elapsed >= 25 && elapsed < 3000, "sleep advances the clock", Number(elapsed));

  uint64_t previous = kernel.NowMs();
  bool monotonic = true;
  for (int i = 0; i < 10000; ++i) {
    const uint64_t now = kernel.NowMs();
    monotonic = monotonic && now >= previous;
    previous = now;
  }
  report.Check(monotonic, "clock never runs back");

  kernel.CloseEvent(event);
  kernel.CloseEvent(nullptr);
  report.Check(kernel.WaitForEvent(nullptr, 0) == WaitResult::kFailed,
               "wait without an event fails");
  return report.ExitCode();
}
