// The restart on both platforms: the calls made, their order, and the
// failures that stop it.
#include "app/logic/system_restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace odflash {
namespace {

OsHandle const kToken = reinterpret_cast<OsHandle>(0x44);

// Records every call as one line; failures are chosen per step.
class RecordingShutdown : public ShutdownServices {
 public:
  bool OpenProcessToken(uint32_t access, OsHandle* token) override {
    calls.push_back("OpenProcessToken " + std::to_string(access));
    if (fail_open) return false;
    *token = kToken;
    return true;
  }
  void CloseToken(OsHandle token) override {
    calls.push_back(token == kToken ? "CloseToken" : "CloseToken(wrong handle)");
  }
  bool LookupPrivilegeValue(const char* name, PrivilegeLuid* luid) override {
    calls.push_back(std::string("LookupPrivilegeValue ") + name);
    if (fail_lookup) return false;
    luid->low_part = 19;
    return true;
  }
  bool AdjustTokenPrivileges(OsHandle token, const PrivilegeLuid& luid,
                             uint32_t attributes) override {
    calls.push_back("AdjustTokenPrivileges " + std::to_string(luid.low_part) + " " +
                    std::to_string(attributes) + (token == kToken ? "" : " (wrong token)"));
    last_error = adjust_errors.empty() ? 0 : adjust_errors.front();
    if (!adjust_errors.empty()) adjust_errors.erase(adjust_errors.begin());
    return true;  // the call itself succeeds even when the privilege is missing
  }
  uint32_t GetLastError() override {
    calls.push_back("GetLastError");
    return last_error;
  }
  bool InitiateSystemShutdown(const char* message, uint32_t timeout_seconds,
                              bool force_apps_closed, bool reboot) override {
    calls.push_back("InitiateSystemShutdown " + std::to_string(timeout_seconds) +
                    (force_apps_closed ? " force" : "") + (reboot ? " reboot" : ""));
    shutdown_message = message;
    return !fail_shutdown;
  }
  int ExitWindowsEx(uint32_t flags, uint32_t reserved) override {
    calls.push_back("ExitWindowsEx " + std::to_string(flags) + " " + std::to_string(reserved));
    return exit_result;
  }

  std::vector<std::string> calls;
  bool fail_open = false;
  bool fail_lookup = false;
  bool fail_shutdown = false;
  std::vector<uint32_t> adjust_errors;
  uint32_t last_error = 0;
  int exit_result = 1;
  std::string shutdown_message;
};

TEST(RestartSystemTest, Windows9xMakesOneCallAndReturnsItsResult) {
  for (int exit_result : {1, 0}) {
    RecordingShutdown services;
    services.exit_result = exit_result;
    EXPECT_EQ(RestartSystem(services, false), exit_result);
    EXPECT_EQ(services.calls, std::vector<std::string>{"ExitWindowsEx 2 0"});
  }
}

TEST(RestartSystemTest, NtEnablesPrivilegeRequestsShutdownDisablesAndExits) {
  RecordingShutdown services;
  EXPECT_EQ(RestartSystem(services, true), 1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{
                                "OpenProcessToken 40",
                                "LookupPrivilegeValue SeShutdownPrivilege",
                                "AdjustTokenPrivileges 19 2",
                                "GetLastError",
                                "InitiateSystemShutdown 0 force reboot",
                                "AdjustTokenPrivileges 19 0",
                                "GetLastError",
                                "ExitWindowsEx 2 4294967295",
                                "CloseToken",
                            }));
  EXPECT_EQ(services.shutdown_message,
            "Click on the main window and press \t\t the Escape key to cancel shutdown.");
}

TEST(RestartSystemTest, NtResultIsOneWhateverExitWindowsExReturns) {
  RecordingShutdown services;
  services.exit_result = 0;
  EXPECT_EQ(RestartSystemNT(services), 1);
}

TEST(RestartSystemTest, NtLookupFailureIsIgnored) {
  RecordingShutdown services;
  services.fail_lookup = true;
  EXPECT_EQ(RestartSystemNT(services), 1);
  EXPECT_EQ(services.calls[2], "AdjustTokenPrivileges 0 2");
}

struct NtFailureCase {
  const char* name;
  void (*arrange)(RecordingShutdown&);
  std::vector<std::string> calls;
};

class RestartNtFailureTest : public ::testing::TestWithParam<NtFailureCase> {};

TEST_P(RestartNtFailureTest, StopsWithZeroAtTheFailingStep) {
  RecordingShutdown services;
  GetParam().arrange(services);
  EXPECT_EQ(RestartSystemNT(services), 0);
  EXPECT_EQ(services.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RestartNtFailureTest,
    ::testing::Values(
        NtFailureCase{"TokenNotOpened", [](RecordingShutdown& s) { s.fail_open = true; },
                      {"OpenProcessToken 40"}},
        // A user without the privilege: the adjustment reports
        // ERROR_NOT_ALL_ASSIGNED (1300); no shutdown is requested.
        NtFailureCase{"PrivilegeNotAssigned",
                      [](RecordingShutdown& s) { s.adjust_errors = {1300}; },
                      {"OpenProcessToken 40", "LookupPrivilegeValue SeShutdownPrivilege",
                       "AdjustTokenPrivileges 19 2", "GetLastError", "CloseToken"}},
        NtFailureCase{"ShutdownRefused", [](RecordingShutdown& s) { s.fail_shutdown = true; },
                      {"OpenProcessToken 40", "LookupPrivilegeValue SeShutdownPrivilege",
                       "AdjustTokenPrivileges 19 2", "GetLastError",
                       "InitiateSystemShutdown 0 force reboot", "CloseToken"}},
        NtFailureCase{"DisableFails", [](RecordingShutdown& s) { s.adjust_errors = {0, 5}; },
                      {"OpenProcessToken 40", "LookupPrivilegeValue SeShutdownPrivilege",
                       "AdjustTokenPrivileges 19 2", "GetLastError",
                       "InitiateSystemShutdown 0 force reboot", "AdjustTokenPrivileges 19 0",
                       "GetLastError", "CloseToken"}}),
    [](const ::testing::TestParamInfo<NtFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace odflash
