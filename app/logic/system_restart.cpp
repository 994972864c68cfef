#include "app/logic/system_restart.h"

namespace odflash {
namespace {

// The process token, closed on every way out.
class TokenGuard {
 public:
  TokenGuard(ShutdownServices& services, OsHandle token) : services_(services), token_(token) {}
  ~TokenGuard() { services_.CloseToken(token_); }
  TokenGuard(const TokenGuard&) = delete;
  TokenGuard& operator=(const TokenGuard&) = delete;

 private:
  ShutdownServices& services_;
  OsHandle token_;
};

}  // namespace

int RestartSystem(ShutdownServices& services, bool pass_through) {
  if (pass_through) return RestartSystemNT(services);
  return services.ExitWindowsEx(kEwxReboot, 0);
}

int RestartSystemNT(ShutdownServices& services) {
  OsHandle token = nullptr;
  if (!services.OpenProcessToken(kTokenAdjustPrivileges | kTokenQuery, &token)) return 0;
  TokenGuard guard(services, token);

  // A failed look-up leaves the identifier at zero; the adjustment that
  // follows then reports the failure.
  PrivilegeLuid luid;
  services.LookupPrivilege(kShutdownPrivilegeName, &luid);

  // AdjustTokenPrivileges succeeds also when the privilege is not assigned
  // to the user; only the last error tells.
  services.AdjustTokenPrivileges(token, luid, kSePrivilegeEnabled);
  if (services.GetLastError() != 0) return 0;

  if (!services.RequestSystemShutdown(kShutdownMessage, 0, true, true)) return 0;

  services.AdjustTokenPrivileges(token, luid, 0);
  if (services.GetLastError() != 0) return 0;

  services.ExitWindowsEx(kEwxReboot, 0xFFFFFFFFu);
  return 1;
}

}  // namespace odflash
