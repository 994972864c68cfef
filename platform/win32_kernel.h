// The kernel seam bound to Win32: Sleep, GetTickCount, GetVersionExA and
// auto-reset events, implemented in kernel_win32.cpp (Windows build only).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel_port.h"

namespace odflash {

class Win32Kernel : public Kernel {
 public:
  Win32Kernel();

  void Sleep(uint32_t milliseconds) override;
  // GetTickCount widened to 64 bits: the 32-bit count wraps after 49.7 days,
  // and GetTickCount64 does not exist before Vista.
  uint64_t NowMs() override;
  // dwPlatformId from GetVersionExA; 0 when the query fails.
  uint32_t PlatformId() override;

  OsHandle CreateAutoResetEvent() override;
  bool SetEvent(OsHandle event) override;
  bool ResetEvent(OsHandle event) override;
  WaitResult WaitForEvent(OsHandle event, uint32_t timeoutMs) override;
  void CloseEvent(OsHandle event) override;

 private:
  std::atomic<uint64_t> clock_;
};

// Widens a 32-bit millisecond count that wraps to 64 bits. `clock` holds an
// earlier reading: the number of wraps in its high half, the last count in
// its low half. Several threads read the clock, so it moves by
// compare-and-swap. A count a little below the last one comes from a thread
// that read the counter just before another and gets the later time: the
// clock never runs back. Two readings must be less than 24.8 days apart,
// which holds for a program whose run lasts minutes.
uint64_t AdvanceTickClock(std::atomic<uint64_t>& clock, uint32_t ticks);

}  // namespace odflash
