// Kernel services that the device layer, the flash engine and the update
// sequence need from the operating system. Production binds this to Win32
// (platform/win32_kernel.cpp); tests bind it to sim/fake_kernel.h, whose clock
// is virtual, so nothing in the native test run ever waits for real.
#pragma once

#include <cstdint>

namespace odflash {

// An event, file or device handle of the platform. Null means "no handle".
using OsHandle = void*;

enum class WaitResult { kSignaled, kTimeout, kFailed };

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// dwPlatformId values reported by the system's version query.
constexpr uint32_t kPlatformWin32Windows = 1;  // Windows 95/98/Me
constexpr uint32_t kPlatformWin32Nt = 2;       // Windows NT/2000/XP and later

class Kernel {
 public:
  virtual ~Kernel() = default;

  virtual void Sleep(uint32_t milliseconds) = 0;
  // Milliseconds on the kernel's own clock (virtual in tests).
  virtual uint64_t NowMs() = 0;
  virtual uint32_t PlatformId() = 0;

  // Auto-reset event, initially not signalled. Null on failure.
  virtual OsHandle CreateAutoResetEvent() = 0;
  virtual bool SetEvent(OsHandle event) = 0;
  virtual bool ResetEvent(OsHandle event) = 0;
  virtual WaitResult WaitForEvent(OsHandle event, uint32_t timeoutMs) = 0;
  virtual void CloseEvent(OsHandle event) = 0;
};

}  // namespace odflash
