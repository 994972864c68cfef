// Shutdown services that record every call as one line; each step can be
// made to fail.
#pragma once

#include <string>
#include <vector>

#include "app/logic/shutdown_services.h"

namespace odflash::apptest {

// Every call appends one line to calls, in the format the tests compare against; failures are
// chosen through the public flags before the run.
class RecordingShutdown : public ShutdownServices {
 public:
  // A fixed fake handle; CloseToken and AdjustTokenPrivileges compare against it, so a wrong
  // handle shows up in the recorded line.
  static OsHandle token_handle() { return reinterpret_cast<OsHandle>(0x44); }

  bool OpenProcessToken(uint32_t access, OsHandle* token) override {
    calls.push_back("OpenProcessToken " + std::to_string(access));
    // On failure the token is left unwritten.
    if (fail_open) return false;
    *token = token_handle();
    return true;
  }
  void CloseToken(OsHandle token) override {
    calls.push_back(token == token_handle() ? "CloseToken" : "CloseToken(wrong handle)");
  }
  bool LookupPrivilege(const char* name, PrivilegeLuid* luid) override {
    calls.push_back(std::string("LookupPrivilegeValue ") + name);
    // On failure luid is left as the caller set it.
    if (fail_lookup) return false;
    luid->low_part = 19;
    return true;
  }
  bool AdjustTokenPrivileges(OsHandle token, const PrivilegeLuid& luid,
                             uint32_t attributes) override {
    calls.push_back("AdjustTokenPrivileges " + std::to_string(luid.low_part) + " " +
                    std::to_string(attributes) + (token == token_handle() ? "" : " (wrong token)"));
    // Takes one queued error per call and 0 once the queue is empty: with {0, 5} the first
    // adjustment reports 0 and the second 5.
    last_error = adjust_errors.empty() ? 0 : adjust_errors.front();
    if (!adjust_errors.empty()) adjust_errors.erase(adjust_errors.begin());
    return true;  // the call succeeds even when the privilege is missing
  }
  uint32_t GetLastError() override {
    calls.push_back("GetLastError");
    return last_error;
  }
  bool RequestSystemShutdown(const char* message, uint32_t timeout_seconds,
                              bool force_apps_closed, bool reboot) override {
    // Recorded under the Win32 name with the options appended, e.g. "InitiateSystemShutdown 0
    // force reboot".
    calls.push_back("InitiateSystemShutdown " + std::to_string(timeout_seconds) +
                    (force_apps_closed ? " force" : "") + (reboot ? " reboot" : ""));
    // Kept so a test can check the text that was passed.
    shutdown_message = message;
    return !fail_shutdown;
  }
  int ExitWindowsEx(uint32_t flags, uint32_t reserved) override {
    calls.push_back("ExitWindowsEx " + std::to_string(flags) + " " + std::to_string(reserved));
    // Returns exit_result unchanged; it defaults to 1.
    return exit_result;
  }

  std::vector<std::string> calls;
  bool fail_open = false;
  bool fail_lookup = false;
  bool fail_shutdown = false;
  // The errors GetLastError reports after each AdjustTokenPrivileges, in order.
  std::vector<uint32_t> adjust_errors;
  uint32_t last_error = 0;
  int exit_result = 1;
  std::string shutdown_message;
};

}  // namespace odflash::apptest
