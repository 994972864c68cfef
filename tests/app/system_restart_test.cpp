// The restart on both platforms: the calls made, their order, and the
// failures that stop it.
#include "app/logic/system_restart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/support/recording_shutdown.h"

namespace odflash {
namespace {

using apptest::RecordingShutdown;

// Each pass uses fresh services, so a result of 0 is returned just as 1 is, and the 9x path makes
// no other call.
TEST(RestartSystemTest, Windows9xMakesOneCallAndReturnsItsResult) {
  for (int exit_result : {1, 0}) {
    RecordingShutdown services;
    services.exit_result = exit_result;
    EXPECT_EQ(RestartSystem(services, false), exit_result);
    EXPECT_EQ(services.calls, std::vector<std::string>{"ExitWindowsEx 2 0"});
  }
}

// Pins the whole NT order: the privilege is enabled, the shutdown requested, the privilege
// disabled again, and ExitWindowsEx is called before the token is closed.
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
  // The message reaches the shutdown call word for word, tabs included.
  EXPECT_EQ(services.shutdown_message,
            "Click on the main window and press \t\t the Escape key to cancel shutdown.");
}

TEST(RestartSystemTest, NtResultIsOneWhateverExitWindowsExReturns) {
  RecordingShutdown services;
  services.exit_result = 0;
  // ExitWindowsEx returning 0 here does not change the NT result of 1.
  EXPECT_EQ(RestartSystemNT(services), 1);
}

TEST(RestartSystemTest, NtLookupFailureIsIgnored) {
  RecordingShutdown services;
  services.fail_lookup = true;
  EXPECT_EQ(RestartSystemNT(services), 1);
  // The lookup failure does not stop the sequence; the adjustment goes ahead with luid low part 0
  // instead of the 19 the fake writes on success.
  EXPECT_EQ(services.calls[2], "AdjustTokenPrivileges 0 2");
}

// name becomes the test's suffix, arrange sets the failure on fresh services, and calls is the
// full record expected.
struct NtFailureCase {
  const char* name;
  void (*arrange)(RecordingShutdown&);
  std::vector<std::string> calls;
};

class RestartNtFailureTest : public ::testing::TestWithParam<NtFailureCase> {};

TEST_P(RestartNtFailureTest, StopsWithZeroAtTheFailingStep) {
  RecordingShutdown services;
  GetParam().arrange(services);
  // Every case returns 0, whichever step fails.
  EXPECT_EQ(RestartSystemNT(services), 0);
  // Each case ends at its failing step; except when the token never opened, the last call is
  // CloseToken.
  EXPECT_EQ(services.calls, GetParam().calls);
}

// Names come from each case, e.g.
// Steps/RestartNtFailureTest.StopsWithZeroAtTheFailingStep/TokenNotOpened. In DisableFails the
// queued errors {0, 5} let the enable pass and fail the disable, so ExitWindowsEx is never
// reached.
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
