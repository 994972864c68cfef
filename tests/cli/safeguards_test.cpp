// Signals before and after the update order, the sleep inhibitor and the
// battery rule.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "cli/exit_codes.h"
#include "cli/linux_bindings.h"
#include "cli/update_guard.h"
#include "tests/cli/cli_rig.h"

namespace odflash::testing {
namespace {

using sim::CommandKind;

TEST(OdflashSignals, BeforeTheUpdateOrderTheRunStopsCleanly) {
  // Each signal gets a fresh rig, so the counts below are per signal.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    CliRig rig;
    int writes = 0;
    rig.sg.SetCommandHook([&](const uint8_t* cdb) {
      // The hook counts buffer writes as they are issued and raises the signal on the tenth.
      if (sim::VirtualDrive::Classify(cdb) == CommandKind::kWriteBuffer && ++writes == 10) {
        rig.stop.Raise(signal_number);
      }
    });
    EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitInterrupted);
    EXPECT_NE(rig.console.err.find("nothing was programmed"), std::string::npos);
    // The tenth write was already on its way; nothing followed it, not
    // even its read-back.
    EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 10);
    EXPECT_EQ(rig.Sent(CommandKind::kReadBuffer), 9);
    EXPECT_EQ(rig.Sent(CommandKind::kUpdateOrder), 0);
    EXPECT_EQ(rig.drive.program_count(), 0);
    // The interrupted run still closes every descriptor and gives back the inhibitor.
    EXPECT_EQ(rig.sg.open_descriptors(), 0);
    EXPECT_EQ(rig.inhibitor.held, false);
  }
}

TEST(OdflashSignals, AtTheQuestionTheRunStops) {
  CliRig rig;
  rig.console.input_terminal = true;
  // No --yes and an input terminal make the run ask its question. The signal arrives while the
  // answer is being read, before any write.
  rig.console.on_read = [&] { rig.stop.Raise(SIGINT); };
  EXPECT_EQ(rig.Run({"update", "PKG"}), cli::kExitInterrupted);
  EXPECT_NE(rig.console.err.find("Interrupted by SIGINT at the question"), std::string::npos);
  EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 0);
}

TEST(OdflashSignals, AfterTheUpdateOrderTheProgramKeepsWaitingAndSaysWhy) {
  CliRig rig;
  rig.sg.SetCommandHook([&](const uint8_t* cdb) {
    // The signal arrives with the update order, after which stopping is refused.
    if (sim::VirtualDrive::Classify(cdb) == CommandKind::kUpdateOrder) rig.stop.Raise(SIGTERM);
  });
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("Received SIGTERM: the drive is programming its new firmware; "
                                 "stopping now could leave it unusable, so odflash keeps waiting "
                                 "for it."),
            std::string::npos)
      << rig.console.out;
  // The clock is virtual, so the full 10000 ms wait costs the test no real time.
  EXPECT_GE(rig.kernel.slept_ms(), 10000u);  // the whole wait
  // The drive came back reporting the packaged version, so programming ran to completion.
  EXPECT_EQ(rig.drive.identity().version, "120B");
}

TEST(OdflashSafeguards, SleepAndShutdownAreHeldOffWhileWritingAndProgramming) {
  CliRig rig;
  bool held_at_order = false;
  rig.sg.SetCommandHook([&](const uint8_t* cdb) {
    if (sim::VirtualDrive::Classify(cdb) == CommandKind::kUpdateOrder) {
      // Recorded at the update order, the point where sleep would do most harm.
      held_at_order = rig.inhibitor.held;
    }
  });
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  EXPECT_TRUE(held_at_order);
  // The inhibitor is taken once for the whole write and programming span and released once at the
  // end.
  EXPECT_EQ(rig.inhibitor.acquired, 1);
  EXPECT_EQ(rig.inhibitor.released, 1);
  EXPECT_EQ(rig.inhibitor.reason, "Updating the firmware of /dev/sg1");
}

TEST(OdflashSafeguards, WithoutLogindTheUpdateGoesOnAndSaysSo) {
  CliRig rig;
  rig.inhibitor.available = false;
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  // A missing inhibitor is only reported on stdout; the update still runs and exits OK.
  EXPECT_NE(rig.console.out.find("Sleep and shutdown are not held off: no logind here"),
            std::string::npos);
}

TEST(OdflashSafeguards, OnBatteryNothingStartsUnlessForced) {
  CliRig rig;
  rig.power.on_battery = true;
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOnBattery);
  EXPECT_NE(rig.console.err.find("--force-battery"), std::string::npos);
  // The battery rule is applied before any device is opened: the fake saw no command at all.
  EXPECT_TRUE(rig.sg.log().empty());
  // The same rig with --force-battery goes ahead despite the battery.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--force-battery"}), cli::kExitOk);
}

class PowerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/odflash-power-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Supply(const std::string& name, const std::string& type, const std::string& key,
              const std::string& value) {
    // Builds a sysfs-like tree under the temporary root: a type file and one key file per supply.
    const std::filesystem::path dir = root_ / "class/power_supply" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "type") << type << "\n";
    std::ofstream(dir / key) << value << "\n";
  }
  std::filesystem::path root_;
};

TEST_F(PowerTree, ABatteryDischargingWithoutMainsIsBatteryPower) {
  cli::SysfsPowerSource power(root_.string());
  std::string detail;
  // Supplies accumulate, as the tree is kept between calls: first none, then a discharging
  // battery, then the battery plus an online mains supply.
  EXPECT_FALSE(power.OnBattery(&detail));  // a desktop: no supply at all
  Supply("BAT0", "Battery", "status", "Discharging");
  EXPECT_TRUE(power.OnBattery(&detail));
  EXPECT_EQ(detail, "BAT0 is discharging and no mains supply is online");
  Supply("AC", "Mains", "online", "1");
  EXPECT_FALSE(power.OnBattery(&detail));
}

TEST(OdflashSafeguards, TheLogindBindingNeverFailsTheProgram) {
  cli::LogindInhibitor inhibitor;
  std::string note;
  const bool held = inhibitor.Acquire("odflash test", &note);
  // This runs against the real host, so either outcome passes, as long as a failure comes with a
  // note. Release is called either way.
  EXPECT_TRUE(held || !note.empty());
  inhibitor.Release();
}

}  // namespace
}  // namespace odflash::testing
