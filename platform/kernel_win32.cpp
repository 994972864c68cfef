#include "platform/win32_kernel.h"

#include <windows.h>

namespace odflash {

void Win32Kernel::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

Win32Kernel::Win32Kernel() : clock_(::GetTickCount()) {}

uint64_t AdvanceTickClock(std::atomic<uint64_t>& clock, uint32_t ticks) {
  uint64_t seen = clock.load(std::memory_order_acquire);
  for (;;) {
    // The step from the last count, modulo 2^32, is right across a wrap. A
    // "step" of half the range or more is a reader that is slightly late.
    const uint32_t step = ticks - static_cast<uint32_t>(seen);
    if (step >= 0x80000000u) {
      return seen;
    }
    const uint64_t now = seen + step;
    if (clock.compare_exchange_weak(seen, now, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return now;
    }
  }
}

uint64_t Win32Kernel::NowMs() { return AdvanceTickClock(clock_, ::GetTickCount()); }

uint32_t Win32Kernel::PlatformId() {
  OSVERSIONINFOA info;
  ZeroMemory(&info, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  static_assert(sizeof(OSVERSIONINFOA) == 148, "the version query takes the 148-byte record");
  if (!::GetVersionExA(&info)) {
    return 0;
  }
  return info.dwPlatformId;
}

OsHandle Win32Kernel::CreateAutoResetEvent() {
  // No security attributes, auto-reset, not signalled, unnamed.
  return ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

bool Win32Kernel::SetEvent(OsHandle event) { return ::SetEvent(event) != FALSE; }

bool Win32Kernel::ResetEvent(OsHandle event) { return ::ResetEvent(event) != FALSE; }

WaitResult Win32Kernel::WaitForEvent(OsHandle event, uint32_t timeoutMs) {
  switch (::WaitForSingleObject(event, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitResult::kSignaled;
    case WAIT_TIMEOUT:
      return WaitResult::kTimeout;
    default:
      return WaitResult::kFailed;
  }
}

void Win32Kernel::CloseEvent(OsHandle event) {
  if (event != nullptr) {
    ::CloseHandle(event);
  }
}

}  // namespace odflash
