// The system's shutdown services as the restart sees them: the token calls
// that enable the shutdown privilege on Windows NT, the shutdown request and
// ExitWindowsEx. Production: app/logic/win32_shutdown_services.h (the NT
// calls loaded at run time, so the program still starts on Windows 95);
// tests: a recording fake.
#pragma once

#include <cstdint>

#include "platform/kernel_port.h"

namespace odflash {

// A locally unique identifier of a privilege.
struct PrivilegeLuid {
  uint32_t low_part = 0;
  int32_t high_part = 0;
};

constexpr uint32_t kTokenAdjustPrivileges = 0x20;
constexpr uint32_t kTokenQuery = 0x08;
constexpr uint32_t kSePrivilegeEnabled = 2;
constexpr uint32_t kEwxReboot = 2;
constexpr char kShutdownPrivilegeName[] = "SeShutdownPrivilege";

class ShutdownServices {
 public:
  virtual ~ShutdownServices() = default;

  // OpenProcessToken on the current process with `access`. False on failure.
  virtual bool OpenProcessToken(uint32_t access, OsHandle* token) = 0;
  virtual void CloseToken(OsHandle token) = 0;
  // LookupPrivilegeValueA on the local system (null system name).
  virtual bool LookupPrivilege(const char* name, PrivilegeLuid* luid) = 0;
  // AdjustTokenPrivileges with one privilege (`luid`, `attributes`), not
  // disabling all, without a previous-state buffer.
  virtual bool AdjustTokenPrivileges(OsHandle token, const PrivilegeLuid& luid,
                                     uint32_t attributes) = 0;
  // GetLastError, right after the call before it.
  virtual uint32_t GetLastError() = 0;
  // InitiateSystemShutdownA on the local machine (null machine name).
  virtual bool RequestSystemShutdown(const char* message, uint32_t timeout_seconds,
                                      bool force_apps_closed, bool reboot) = 0;
  // ExitWindowsEx; returns its BOOL result.
  virtual int ExitWindowsEx(uint32_t flags, uint32_t reserved) = 0;
};

}  // namespace odflash
