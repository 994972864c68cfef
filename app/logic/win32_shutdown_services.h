// ShutdownServices bound to Win32. The token and shutdown calls exist only
// on Windows NT: they are looked up in ADVAPI32.DLL at run time, so the
// program still loads on Windows 95/98/Me; a missing one fails with
// ERROR_CALL_NOT_IMPLEMENTED. ExitWindowsEx is everywhere.
// Implemented in shutdown_services_win32.cpp (Windows build only).
#pragma once

#include "app/logic/shutdown_services.h"

namespace odflash {

class Win32ShutdownServices : public ShutdownServices {
 public:
  Win32ShutdownServices();
  ~Win32ShutdownServices() override;
  Win32ShutdownServices(const Win32ShutdownServices&) = delete;
  Win32ShutdownServices& operator=(const Win32ShutdownServices&) = delete;

  bool OpenProcessToken(uint32_t access, OsHandle* token) override;
  void CloseToken(OsHandle token) override;
  bool LookupPrivilege(const char* name, PrivilegeLuid* luid) override;
  bool AdjustTokenPrivileges(OsHandle token, const PrivilegeLuid& luid,
                             uint32_t attributes) override;
  uint32_t GetLastError() override;
  bool RequestSystemShutdown(const char* message, uint32_t timeout_seconds,
                              bool force_apps_closed, bool reboot) override;
  int ExitWindowsEx(uint32_t flags, uint32_t reserved) override;

 private:
  void* advapi32_ = nullptr;
};

}  // namespace odflash
