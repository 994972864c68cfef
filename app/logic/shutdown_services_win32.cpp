/*
 * Binds the shutdown services to the system. The token, privilege and shutdown-request functions
 * are looked up by name in ADVAPI32.DLL, which is loaded when the object is built and freed when
 * it goes. Each call looks its function up again. When the library or the function is absent, the
 * call sets the last error to "call not implemented" and fails, so callers see an ordinary failed
 * call. ExitWindowsEx and GetLastError go straight to the system.
 */
#include "app/logic/win32_shutdown_services.h"

#include <windows.h>

#include "platform/win32_system_library.h"

namespace odflash {
namespace {

using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
using LookupPrivilegeValueFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, PLUID);
using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD,
                                              PTOKEN_PRIVILEGES, PDWORD);
using InitiateSystemShutdownFn = BOOL(WINAPI*)(LPSTR, LPSTR, DWORD, BOOL, BOOL);

template <typename Fn>
Fn Lookup(void* module, const char* name) {
  // A library that failed to load gives null for every function, and each caller turns that into
  // the not-implemented failure.
  if (module == nullptr) return nullptr;
  FARPROC proc = ::GetProcAddress(static_cast<HMODULE>(module), name);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// Sets the code that the caller's GetLastError reads next, and returns false so a method can
// return its result directly.
bool NotImplemented() {
  ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return false;
}

}  // namespace

Win32ShutdownServices::Win32ShutdownServices() : advapi32_(LoadSystemLibrary("ADVAPI32.DLL")) {}

Win32ShutdownServices::~Win32ShutdownServices() {
  if (advapi32_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(advapi32_));
}

bool Win32ShutdownServices::OpenProcessToken(uint32_t access, OsHandle* token) {
  auto open = Lookup<OpenProcessTokenFn>(advapi32_, "OpenProcessToken");
  if (open == nullptr) return NotImplemented();
  HANDLE handle = nullptr;
  // The token is written only on success; on failure *token keeps what the caller passed in.
  if (!open(::GetCurrentProcess(), access, &handle)) return false;
  *token = handle;
  return true;
}

void Win32ShutdownServices::CloseToken(OsHandle token) {
  if (token != nullptr) ::CloseHandle(token);
}

bool Win32ShutdownServices::LookupPrivilege(const char* name, PrivilegeLuid* luid) {
  auto lookup = Lookup<LookupPrivilegeValueFn>(advapi32_, "LookupPrivilegeValueA");
  if (lookup == nullptr) return NotImplemented();
  LUID value = {};
  if (!lookup(nullptr, name, &value)) return false;
  luid->low_part = value.LowPart;
  luid->high_part = value.HighPart;
  return true;
}

bool Win32ShutdownServices::AdjustTokenPrivileges(OsHandle token, const PrivilegeLuid& luid,
                                                  uint32_t attributes) {
  auto adjust = Lookup<AdjustTokenPrivilegesFn>(advapi32_, "AdjustTokenPrivileges");
  if (adjust == nullptr) return NotImplemented();
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid.LowPart = luid.low_part;
  privileges.Privileges[0].Luid.HighPart = luid.high_part;
  privileges.Privileges[0].Attributes = attributes;
  // FALSE keeps the token's other privileges as they are. The zero length and null pointers ask
  // for no previous state. Success does not prove the privilege was assigned; only the last error
  // tells.
  return adjust(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}

// Reads the thread's last error, so it must follow the reported call before any other system call
// on this thread.
uint32_t Win32ShutdownServices::GetLastError() { return ::GetLastError(); }

bool Win32ShutdownServices::RequestSystemShutdown(const char* message, uint32_t timeout_seconds,
                                                   bool force_apps_closed, bool reboot) {
  auto shutdown = Lookup<InitiateSystemShutdownFn>(advapi32_, "InitiateSystemShutdownA");
  if (shutdown == nullptr) return NotImplemented();
  // The const_cast only matches the function's LPSTR parameter type; the null machine name selects
  // the local machine.
  return shutdown(nullptr, const_cast<LPSTR>(message), timeout_seconds,
                  force_apps_closed ? TRUE : FALSE, reboot ? TRUE : FALSE) != FALSE;
}

int Win32ShutdownServices::ExitWindowsEx(uint32_t flags, uint32_t reserved) {
  return ::ExitWindowsEx(flags, reserved);
}

}  // namespace odflash
