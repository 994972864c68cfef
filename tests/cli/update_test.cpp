// odflash update end to end on the kernel-like fake: the whole job, the
// safety rule, the choices and questions, and every exit code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "cli/exit_codes.h"
#include "tests/cli/cli_rig.h"

namespace odflash::testing {
namespace {

using sim::CommandKind;

// Returns what the rig's drive has programmed, for comparison with the expected plain image.
std::vector<uint8_t> Programmed(const CliRig& rig) { return rig.drive.programmed(); }

TEST(OdflashUpdate, DoesTheWholeJobAndConfirmsTheNewVersion) {
  CliRig rig;
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk) << rig.console.err;
  EXPECT_EQ(rig.drive.program_count(), 1);
  EXPECT_EQ(Programmed(rig), PlainImage(CliRig::kImageSize, "120B"));
  // Without --4k the update order carries mode 0x80.
  EXPECT_EQ(rig.drive.last_update_mode(), 0x80);
  EXPECT_EQ(rig.drive.identity().version, "120B");
  EXPECT_NE(rig.console.out.find("Firmware updated: /dev/sg1 now reports CDRW-4012A 120B."),
            std::string::npos)
      << rig.console.out;
  // The drive was held exclusively for the update, and let go afterwards.
  bool any_exclusive = false;
  // opened_exclusive holds one entry per open, and at least one of them must have been exclusive.
  for (bool e : rig.sg.opened_exclusive()) any_exclusive |= e;
  EXPECT_TRUE(any_exclusive);
  // open_descriptors of 0 means every handle, the exclusive one included, was closed again.
  EXPECT_EQ(rig.sg.open_descriptors(), 0);
  // The 10-second wait ran on the virtual clock.
  EXPECT_GE(rig.kernel.slept_ms(), 10000u);
}

// The update order goes out only after every chunk was written, read back
// and compared equal; it is the last buffer command.
TEST(OdflashUpdate, TheUpdateOrderFollowsEveryVerifiedChunk) {
  CliRig rig;
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  const auto& log = rig.sg.log();
  // order starts at log.size(), which means "not found". The loop keeps the index of the last
  // update order, and the ASSERT_LT fails if none was sent.
  size_t order = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (sim::VirtualDrive::Classify(log[i].cdb) == CommandKind::kUpdateOrder) order = i;
  }
  ASSERT_LT(order, log.size());
  EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 64);
  EXPECT_EQ(rig.Sent(CommandKind::kReadBuffer), 64);
  EXPECT_EQ(rig.Sent(CommandKind::kUpdateOrder), 1);
  // Counts read buffers before that index. All 64 must come first, so no chunk is verified after
  // the order.
  int reads_before = 0;
  for (size_t i = 0; i < order; ++i) {
    if (sim::VirtualDrive::Classify(log[i].cdb) == CommandKind::kReadBuffer) ++reads_before;
  }
  EXPECT_EQ(reads_before, 64);
}

TEST(OdflashUpdate, NoCommitRehearsesEverythingAndProgramsNothing) {
  CliRig rig;
  // --no-commit still writes and reads back all 64 chunks but sends no order, so nothing is
  // programmed, the version stays old and there is no wait.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--no-commit"}), cli::kExitOk);
  EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 64);
  EXPECT_EQ(rig.Sent(CommandKind::kReadBuffer), 64);
  EXPECT_EQ(rig.Sent(CommandKind::kUpdateOrder), 0);
  EXPECT_EQ(rig.drive.program_count(), 0);
  EXPECT_EQ(rig.drive.identity().version, "110B");
  EXPECT_EQ(rig.kernel.slept_ms(), 0u);  // nothing to wait for
  EXPECT_NE(rig.console.out.find("the update order was not sent, nothing was programmed"),
            std::string::npos);
}

TEST(OdflashUpdate, FourKSendsMode40) {
  CliRig rig;
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--4k"}), cli::kExitOk);
  EXPECT_EQ(rig.drive.last_update_mode(), 0x40);
}

TEST(OdflashUpdate, TheHighestVersionIsOfferedUnlessAnotherIsNamed) {
  CliRig rig;
  // The package holds three images for the same model, with the highest version in the middle. The
  // default pick must therefore come from comparing versions, not from position.
  rig.WritePackage({PlainImage(CliRig::kImageSize, "115A", kModel, 1),
                    PlainImage(CliRig::kImageSize, "130C", kModel, 2),
                    PlainImage(CliRig::kImageSize, "120B", kModel, 3)});
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--no-commit"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("New:         CDRW-4012A130C"), std::string::npos);
  // The same rig runs again, and --version takes the bare version here and the model and version
  // joined at 339. Each run reprograms the drive, so it goes from 115A to 120B.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--version", "115A"}), cli::kExitOk);
  EXPECT_EQ(rig.drive.identity().version, "115A");
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--version", "CDRW-4012A120B"}), cli::kExitOk);
  EXPECT_EQ(rig.drive.identity().version, "120B");
  // A version the package lacks ends with kExitNoMatch, and the error lists the versions the
  // package offers.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--version", "999Z"}), cli::kExitNoMatch);
  EXPECT_NE(rig.console.err.find("It offers: 120B, 130C, 115A"), std::string::npos)
      << rig.console.err;
}

TEST(OdflashUpdate, ADriveThatDropsOffIsWaitedForAndFoundAgainByItsIdentity) {
  CliRig rig;
  // sg1 leaves the bus after the update order and reappears as sg3. The tool must wait for it,
  // find it by identity rather than by name, and read the new version from sg3.
  rig.sg.DropOffAfterUpdateOrder("sg1", 5, "sg3");
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk) << rig.console.err;
  EXPECT_NE(rig.console.out.find("The drive left the bus"), std::string::npos);
  EXPECT_NE(rig.console.out.find("The drive is back as /dev/sg3 (/dev/sr0)."), std::string::npos)
      << rig.console.out;
  EXPECT_NE(rig.console.out.find("/dev/sg3 now reports CDRW-4012A 120B"), std::string::npos);
}

// A second identical drive that stays on the bus (still at the old
// version) is not the updated drive coming back under another name.
TEST(OdflashUpdate, AnIdenticalDriveThatNeverLeftIsNotTakenForTheUpdatedOne) {
  CliRig rig;
  // The twin has the same identity as the updated drive and keeps the name sg2, so matching by
  // identity alone would pick it. The test expects sg3 to be found and the twin never programmed.
  sim::VirtualDrive twin(Identity());
  rig.sg.AddDevice("sg2", &twin, 5, "sr1");
  rig.sg.DropOffAfterUpdateOrder("sg1", 2, "sg3");
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--device", "/dev/sg1"}), cli::kExitOk)
      << rig.console.err;
  EXPECT_NE(rig.console.out.find("/dev/sg3 now reports CDRW-4012A 120B"), std::string::npos)
      << rig.console.out;
  EXPECT_EQ(twin.program_count(), 0);
}

TEST(OdflashUpdate, ADriveThatNeverComesBackIsAFailureOfItsOwn) {
  CliRig rig;
  // The drive stays away far longer than the tool waits. The run ends with kExitWrongVersion and
  // "did not come back" after at least 120 seconds on the virtual clock.
  rig.sg.DropOffAfterUpdateOrder("sg1", 100000, "sg3");
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitWrongVersion);
  EXPECT_NE(rig.console.err.find("did not come back"), std::string::npos);
  EXPECT_GE(rig.kernel.slept_ms(), 120000u);
}

TEST(OdflashUpdate, AnotherVersionAfterTheUpdateIsAFailureOfItsOwn) {
  CliRig rig;
  sim::Fault fault;
  // The vendor block read after the update comes back with its last version
  // character changed (the first read is the one before the update).
  fault.kind = CommandKind::kReadVendorInfo;
  fault.effect = sim::FaultEffect::kCorruptData;
  fault.first = 2;
  fault.corrupt_place = sim::CorruptPlace::kLast;
  rig.drive.AddFault(fault);
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitWrongVersion);
  EXPECT_NE(rig.console.err.find("not the new \"CDRW-4012A120B\""), std::string::npos)
      << rig.console.err;
}

// The failures of the safety campaign: each stage has its code, and none
// of them is followed by an update order.
struct StageCase {
  const char* name;
  CommandKind kind;
  sim::FaultEffect effect;
  int code;
  const char* text;
};

class OdflashStageFailure : public ::testing::TestWithParam<StageCase> {};

TEST_P(OdflashStageFailure, EndsWithItsCodeAndNothingProgrammed) {
  const StageCase& c = GetParam();
  CliRig rig;
  sim::Fault fault;
  fault.kind = c.kind;
  fault.effect = c.effect;
  fault.first = c.kind == CommandKind::kUpdateOrder ? 1 : 10;  // there is one update order
  fault.times = -1;
  rig.drive.AddFault(fault);
  // Each stage must end with its own code and its own error text, and the drive is never
  // programmed.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), c.code);
  EXPECT_NE(rig.console.err.find(c.text), std::string::npos) << rig.console.err;
  EXPECT_EQ(rig.drive.program_count(), 0);
  // In the UpdateOrder case the one order was sent and failed, so only the other stages check that
  // none went out.
  if (c.kind != CommandKind::kUpdateOrder) {
    EXPECT_EQ(rig.Sent(CommandKind::kUpdateOrder), 0);
  }
  // Handles are closed on every failing stage too.
  EXPECT_EQ(rig.sg.open_descriptors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdflashStageFailure,
    ::testing::Values(
        StageCase{"Write", CommandKind::kWriteBuffer, sim::FaultEffect::kCheckCondition,
                  cli::kExitWrite, "BUFFER WRITE ERROR!!"},
        StageCase{"ReadBack", CommandKind::kReadBuffer, sim::FaultEffect::kCheckCondition,
                  cli::kExitReadBack, "BUFFER READ ERROR!!"},
        StageCase{"Compare", CommandKind::kReadBuffer, sim::FaultEffect::kCorruptData,
                  cli::kExitCompare, "BIOS DATA COMPARE ERROR!!"},
        StageCase{"UpdateOrder", CommandKind::kUpdateOrder, sim::FaultEffect::kCheckCondition,
                  cli::kExitUpdateOrder, "BIOS UPDATE ERROR!!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OdflashUpdate, ARetriedChunkStillEndsInSuccess) {
  CliRig rig;
  sim::Fault fault;
  fault.kind = CommandKind::kReadBuffer;
  fault.effect = sim::FaultEffect::kCorruptData;
  // A single corrupted read-back, on the tenth read: the chunk is retried, the run still succeeds
  // and reports one retry.
  fault.first = 10;
  fault.times = 1;
  rig.drive.AddFault(fault);
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("retries 1"), std::string::npos) << rig.console.out;
}

TEST(OdflashUpdate, NoTerminalAndNoYesWritesNothing) {
  CliRig rig;
  // Without a terminal and without --yes the tool refuses before any write and tells the user to
  // add --yes.
  EXPECT_EQ(rig.Run({"update", "PKG"}), cli::kExitRefused);
  EXPECT_NE(rig.console.err.find("Add --yes"), std::string::npos);
  EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 0);
}

TEST(OdflashUpdate, OnATerminalBothQuestionsAreAsked) {
  CliRig rig;
  rig.console.input_terminal = true;
  // Answering "n" to the second question refuses. The next run shows that "yes" counts as consent
  // as well as "y".
  rig.console.answers = {"y", "n"};
  EXPECT_EQ(rig.Run({"update", "PKG"}), cli::kExitRefused);
  EXPECT_NE(rig.console.out.find("Do you want to update firmware from Ver 110B to Ver 120B? [y/N]"),
            std::string::npos);
  EXPECT_NE(rig.console.out.find("Are you sure to update firmware from\nVer 110B to Ver 120B? [y/N]"),
            std::string::npos);
  EXPECT_EQ(rig.Sent(CommandKind::kWriteBuffer), 0);
  rig.console.answers = {"y", "yes"};
  EXPECT_EQ(rig.Run({"update", "PKG"}), cli::kExitOk);
}

TEST(OdflashUpdate, SeveralDrivesAreListedAndAskedForOnATerminalOnly) {
  CliRig rig;
  // A second fitting drive at 111C makes the choice ambiguous, so with --yes and no terminal the
  // tool lists the drives and exits with kExitUsage.
  sim::VirtualDrive second(Identity("111C"));
  rig.sg.AddDevice("sg2", &second, 5, "sr1");
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitUsage);
  EXPECT_NE(rig.console.err.find("name one with --device"), std::string::npos);
  EXPECT_NE(rig.console.err.find("2) /dev/sg2 (/dev/sr1)"), std::string::npos);
  // --device accepts the drive's sr path as well as its sg path.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--device", "/dev/sr1"}), cli::kExitOk);
  EXPECT_EQ(second.program_count(), 1);
  // On a terminal the answer "1" picks the first listed drive, sg1, even though --yes is given.
  rig.console.input_terminal = true;
  rig.console.answers = {"1"};
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  EXPECT_EQ(rig.drive.program_count(), 1);
}

TEST(OdflashUpdate, TheDosOnlyRuleRefuses) {
  CliRig rig;
  sim::VirtualDrive old_drive(Identity("114Z", "K52R-T"));
  sim::FakeSgIo& sg = rig.sg;
  // sg1 cannot be opened, which leaves only sg2, a K52R-T drive at 114Z for which the package has
  // an image.
  sg.FailOpen("sg1", ENOENT);
  sg.AddDevice("sg2", &old_drive, 5);
  rig.WritePackage({PlainImage(CliRig::kImageSize, "120B", "K52R-T    ")});
  // The tool refuses with the DOS message and programs nothing.
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--device", "/dev/sg2"}), cli::kExitRefused);
  EXPECT_NE(rig.console.err.find("This drive must be updated in DOS !!"), std::string::npos);
  EXPECT_EQ(old_drive.program_count(), 0);
}

TEST(OdflashUpdate, PackageAndDriveRefusals) {
  CliRig rig;
  EXPECT_EQ(rig.Run({"update", rig.dir + "/missing.exe", "--yes"}), cli::kExitPackage);
  EXPECT_NE(rig.console.err.find("Can't Open " + rig.dir + "/missing.exe"), std::string::npos);
  {
    // The block closes the stream before the next run, so the changed byte at offset 100 is on
    // disk when the package is read.
    std::fstream f(rig.package, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('X');
  }
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitPackage);
  EXPECT_NE(rig.console.err.find("This file maybe damage please get new one!"), std::string::npos);

  CliRig other;
  other.WritePackage({PlainImage(CliRig::kImageSize, "120B", "OTHERMODEL")});
  EXPECT_EQ(other.Run({"update", "PKG", "--yes"}), cli::kExitNoMatch);
  EXPECT_NE(other.console.err.find("Model name is mismatch!!"), std::string::npos);
  // A device path that is not on the bus exits with kExitNoDrive.
  EXPECT_EQ(other.Run({"update", "PKG", "--yes", "--device", "/dev/sg9"}), cli::kExitNoDrive);

  CliRig none;
  none.sg.FailOpen("sg1", ENOENT);
  sim::FakeKernel kernel;
  sim::FakeSgIo empty(kernel);
  ScriptedConsole console;
  // Builds an Environment around an sg fake with no devices at all, borrowing the power, inhibitor
  // and stop objects of the none rig, so the run finds no drive.
  cli::Environment env{empty, kernel, console, none.power, none.inhibitor, none.stop};
  EXPECT_EQ(cli::RunOdflash({"update", none.package, "--yes"}, env), cli::kExitNoDrive);
  EXPECT_NE(console.err.find("CD-ROM/RW drive not found!!"), std::string::npos);
}

TEST(OdflashUpdate, PermissionAndBusyHaveTheirCodes) {
  CliRig denied;
  // EACCES on open maps to kExitPermission, and the message names the device path.
  denied.sg.FailOpen("sg1", EACCES);
  EXPECT_EQ(denied.Run({"update", "PKG", "--yes"}), cli::kExitPermission);
  EXPECT_NE(denied.console.err.find("/dev/sg1: permission denied"), std::string::npos);

  CliRig raw;
  // A refusal of raw I/O gives the same exit code but a message naming root or CAP_SYS_RAWIO.
  raw.sg.DenyRawIo(true);
  EXPECT_EQ(raw.Run({"update", "PKG", "--yes"}), cli::kExitPermission);
  EXPECT_NE(raw.console.err.find("root or the CAP_SYS_RAWIO capability"), std::string::npos);
  EXPECT_NE(raw.console.err.find("/dev/sg1"), std::string::npos);

  CliRig busy;
  // A drive held by another program ends with kExitBusy before any write.
  busy.sg.HoldByOtherProgram("sg1", false);
  EXPECT_EQ(busy.Run({"update", "PKG", "--yes"}), cli::kExitBusy);
  EXPECT_NE(busy.console.err.find("the drive is busy"), std::string::npos);
  EXPECT_EQ(busy.Sent(CommandKind::kWriteBuffer), 0);
}

TEST(OdflashUpdate, UsageErrors) {
  CliRig rig;
  // A missing package argument, an unknown option and an empty command line are usage errors.
  // --help succeeds and lists the exit codes.
  EXPECT_EQ(rig.Run({"update"}), cli::kExitUsage);
  EXPECT_EQ(rig.Run({"update", "PKG", "--bogus"}), cli::kExitUsage);
  EXPECT_EQ(rig.Run({}), cli::kExitUsage);
  EXPECT_EQ(rig.Run({"--help"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("14  interrupted by a signal"), std::string::npos);
  EXPECT_EQ(rig.Run({"update", "--help"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("--no-commit"), std::string::npos);
}

TEST(OdflashUpdate, ABecomingReadyDrivePausesOnTheClockOnly) {
  CliRig rig;
  sim::Fault fault;
  fault.kind = CommandKind::kWriteBuffer;
  fault.effect = sim::FaultEffect::kNotReady;
  // The third and fourth write buffer commands report not ready, and each costs one 3000 ms sleep
  // on the virtual clock. --no-commit keeps the 10-second wait out of the list.
  fault.first = 3;
  fault.times = 2;
  rig.drive.AddFault(fault);
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes", "--no-commit"}), cli::kExitOk);
  EXPECT_EQ(rig.kernel.sleeps(), (std::vector<uint32_t>{3000, 3000}));
}

}  // namespace
}  // namespace odflash::testing
