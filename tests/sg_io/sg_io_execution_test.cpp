// One command through the SG_IO back end: what the kernel is handed, and how
// each of its outcomes ends the attempt and the command.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "package/drive_identity.h"
#include "scsi/drive_commands.h"
#include "tests/sg_io/sg_io_rig.h"

namespace odflash::testing {
namespace {

// Sends commands through the SG_IO back end of an SgRig and checks the request headers logged by
// the fake generic driver. It also checks how each outcome ends an attempt and the command.
// Commands that succeed have their directions, lengths, millisecond time-outs and CDBs checked.
// Two parameterised suites cover check conditions under the sense rules, and kernel-level outcomes
// such as host, driver and SCSI status, short transfers and errno values. Most lasting failures
// run five attempts, and only becoming-ready sense pauses 3000 ms on the virtual clock.
// last_failure names the outcome together with the device path.
TEST(SgIoExecution, InquiryGoesOutAsTheKernelExpectsIt) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  uint8_t data[56] = {};
  EXPECT_EQ(InquiryCommand(rig.transport, data, sizeof data), 1);
  ASSERT_EQ(rig.sg.log().size(), 1u);
  const sim::SgIoLogEntry& sent = rig.sg.log()[0];
  // 'S' is the interface id that an SG_IO header must carry.
  EXPECT_EQ(sent.interface_id, 'S');
  EXPECT_EQ(sent.cmd_len, 12);
  EXPECT_EQ(sent.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(sent.dxfer_len, 56u);
  EXPECT_EQ(sent.timeout, 1000u);  // milliseconds, as the builder gives them
  EXPECT_EQ(sent.mx_sb_len, kSgSenseLength);
  // Byte 4 is the allocation length: 0x38 is 56, the size of the data buffer.
  const uint8_t cdb[12] = {0x12, 0, 0, 0, 0x38, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(sent.cdb, cdb, sizeof cdb));
  // The vendor identification sits in bytes 8 to 15 of the INQUIRY data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 8), "ODVENDOR");
}

TEST(SgIoExecution, VendorCommandsGoOutWithTheirDirectionsLengthsAndTimeouts) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  uint8_t chunk[1024];
  // The byte pattern i * 7, wrapped to 8 bits, varies across the chunk, so a read back cannot
  // match by accident from a zeroed buffer.
  for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>(i * 7);
  uint8_t back[1024] = {};
  ASSERT_EQ(WriteBufferCommand(rig.transport, chunk, 0x2400, sizeof chunk, kModeData), 1);
  ASSERT_EQ(ReadBufferCommand(rig.transport, back, 0x2400, sizeof back, kModeData), 1);
  EXPECT_EQ(0, std::memcmp(chunk, back, sizeof chunk));
  ASSERT_EQ(WriteBufferCommand(rig.transport, chunk, 0, 0, kModeUpdate), 1);

  const auto& log = rig.sg.log();
  ASSERT_EQ(log.size(), 3u);
  // Bytes 3 to 5 carry the offset 0x002400, and bytes 6 to 8 carry the length 0x000400, which is
  // the 1024 bytes sent.
  const uint8_t write_cdb[12] = {0x33, 0x0C, 0xF1, 0x00, 0x24, 0x00, 0x00, 0x04, 0x00, 'V', 'T', 'X'};
  EXPECT_EQ(0, std::memcmp(log[0].cdb, write_cdb, 12));
  EXPECT_EQ(log[0].dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(log[0].dxfer_len, 1024u);
  EXPECT_EQ(log[0].timeout, 30000u);
  // The read back differs from the write in byte 2 and reverses the direction.
  EXPECT_EQ(log[1].cdb[2], 0xF2);
  EXPECT_EQ(log[1].dxfer_direction, SG_DXFER_FROM_DEV);
  // The update order has no data phase.
  EXPECT_EQ(log[2].cdb[6], 0x80);
  EXPECT_EQ(log[2].dxfer_direction, SG_DXFER_NONE);
  EXPECT_EQ(log[2].dxfer_len, 0u);
  // Only the update order counts as a programming, not the data write before it.
  EXPECT_EQ(rig.drive.program_count(), 1);
}

TEST(SgIoExecution, IdentificationReadsTheFiveFields) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  const DriveInfo info = IdentifyDrive(rig.transport);
  EXPECT_EQ(info.strVendor, "ODVENDOR");
  EXPECT_EQ(info.strProduct, "CD-RW TESTDRIVE ");
  EXPECT_EQ(info.strRevision, "1.10");
  EXPECT_EQ(info.strModel, "CDRW-4012A");
  EXPECT_EQ(info.strVersion, "110B");
}

// A command that fails still gets its buffer back from the kernel with
// whatever the generic driver's reserved buffer held (QEMU's DVD drive,
// refusing the vendor query, hands back the INQUIRY data before it with a
// residual count of 0): that is never read as the drive's answer.
TEST(SgIoExecution, AFailedCommandLeavesNoDataBehind) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  // Every command with the vendor opcode ends with SCSI status 0x02, and INQUIRY is left alone.
  rig.sg.Inject(sim::SgInjection{sim::SgInjection::kScsiStatus, 0x02, -1, kVendorOpcode});
  const DriveInfo info = IdentifyDrive(rig.transport);
  EXPECT_EQ(info.strVendor, "ODVENDOR");
  // The model and version are expected as zero bytes, 10 and 4 of them, because the refused
  // query's returned buffer is not copied in.
  EXPECT_EQ(info.strModel, std::string(10, '\0'));
  EXPECT_EQ(info.strVersion, std::string(4, '\0'));
}

// Check conditions follow the sense rules of every back end.
struct SenseCase {
  const char* name;
  sim::FaultEffect effect;
  uint8_t key, asc, ascq;
  // result is the expected return of ReadBufferCommand, attempts the number of calls logged, and
  // pauses the sleeps expected in order.
  int result;
  size_t attempts;
  std::vector<uint32_t> pauses;
  const char* last_sense;
};

class SgIoSense : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SgIoSense, FollowsTheSenseRules) {
  const SenseCase& c = GetParam();
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  sim::Fault fault;
  fault.kind = sim::CommandKind::kReadBuffer;
  fault.effect = c.effect;
  fault.times = -1;
  fault.sense_key = c.key;
  fault.asc = c.asc;
  fault.ascq = c.ascq;
  rig.drive.AddFault(fault);
  uint8_t back[16] = {};
  EXPECT_EQ(ReadBufferCommand(rig.transport, back, 0, sizeof back, kModeData), c.result);
  EXPECT_EQ(rig.sg.log().size(), c.attempts);
  EXPECT_EQ(rig.kernel.sleeps(), c.pauses);
  EXPECT_EQ(rig.transport.LastSenseMessage(), c.last_sense);
  if (c.result == 0) {
    EXPECT_EQ(rig.transport.last_failure().outcome, SgOutcome::kCheckCondition);
    // The failure text names the device node the rig opened.
    EXPECT_NE(rig.transport.last_failure().text.find("/dev/sg1"), std::string::npos);
  }
}

// Codes with ASC 0x29 and 0x28, and the code 0x3A13, count as done and succeed after one attempt
// with an empty sense message. Other codes run all five attempts and fail, and only 04/01 pauses
// before each one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SgIoSense,
    ::testing::Values(
        SenseCase{"InternalFailure", sim::FaultEffect::kCheckCondition, 4, 0x44, 0, 0, 5, {},
                  "Internal target failure"},
        SenseCase{"PowerOnIsDone", sim::FaultEffect::kUnitAttention, 6, 0x29, 0, 1, 1, {}, ""},
        SenseCase{"MediumChangedIsDone", sim::FaultEffect::kCheckCondition, 6, 0x28, 0, 1, 1, {},
                  ""},
        SenseCase{"Code3A13IsDone", sim::FaultEffect::kCheckCondition, 2, 0x3A, 0x13, 1, 1, {},
                  ""},
        SenseCase{"BecomingReadyPauses", sim::FaultEffect::kNotReady, 2, 4, 1, 0, 5,
                  {3000, 3000, 3000, 3000, 3000}, "Not ready in progress of become ready"},
        SenseCase{"DiagnosticFormatted", sim::FaultEffect::kCheckCondition, 4, 0x40, 0x81, 0, 5,
                  {}, "Diagnostic failure on component 81"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgIoExecution, BecomingReadyOnceThenGood) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  sim::Fault fault;
  fault.kind = sim::CommandKind::kWriteBuffer;
  fault.effect = sim::FaultEffect::kNotReady;
  // With times left unset, the fault hits one attempt here: the test expects two calls and one
  // 3000 ms pause.
  rig.drive.AddFault(fault);
  uint8_t chunk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(WriteBufferCommand(rig.transport, chunk, 0, sizeof chunk, kModeData), 1);
  EXPECT_EQ(rig.sg.log().size(), 2u);
  EXPECT_EQ(rig.kernel.sleeps(), std::vector<uint32_t>{3000});
}

// Outcomes that are no check condition: each is a failed attempt, and the
// last failure says which.
struct KernelCase {
  const char* name;
  sim::SgInjection injection;
  SgOutcome outcome;
  size_t attempts_when_lasting;  // attempts when the failure never goes away
  const char* text_part;
};

class SgIoKernelOutcome : public ::testing::TestWithParam<KernelCase> {};

TEST_P(SgIoKernelOutcome, FailsTheAttemptAndIsNamed) {
  const KernelCase& c = GetParam();
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  sim::SgInjection lasting = c.injection;
  // A count of -1 keeps the failure for every attempt.
  lasting.times = -1;
  rig.sg.Inject(lasting);
  uint8_t back[64] = {};
  EXPECT_EQ(ReadBufferCommand(rig.transport, back, 0, sizeof back, kModeData), 0);
  EXPECT_EQ(rig.sg.log().size(), c.attempts_when_lasting);
  const SgAttemptReport& failure = rig.transport.last_failure();
  EXPECT_EQ(failure.outcome, c.outcome);
  EXPECT_NE(failure.text.find("/dev/sg1"), std::string::npos) << failure.text;
  EXPECT_NE(failure.text.find(c.text_part), std::string::npos) << failure.text;
}

// Passing failures are mended by the next attempt; a failure no attempt can
// mend (no permission, the drive gone) ends the command at once.
TEST_P(SgIoKernelOutcome, OnceIsMendedByTheNextAttemptUnlessItCannotBe) {
  const KernelCase& c = GetParam();
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  sim::SgInjection once = c.injection;
  once.times = 1;
  rig.sg.Inject(once);
  uint8_t back[64] = {};
  // Outcomes that run only one attempt even when lasting cannot be mended, so a single injection
  // still fails the command.
  const bool retried = c.attempts_when_lasting > 1;
  EXPECT_EQ(ReadBufferCommand(rig.transport, back, 0, sizeof back, kModeData), retried ? 1 : 0);
  EXPECT_EQ(rig.sg.log().size(), retried ? 2u : 1u);
}

using Inj = sim::SgInjection;
// Each injection reads as kind, value, times, opcode. Each test overwrites times, and -1 as the
// opcode is used where the failure should hit any command.
INSTANTIATE_TEST_SUITE_P(
    Cases, SgIoKernelOutcome,
    ::testing::Values(
        KernelCase{"HostError", Inj{Inj::kHostStatus, 0x07, 1, -1}, SgOutcome::kHostError, 5,
                   "host status 0x07"},
        KernelCase{"BusReset", Inj{Inj::kHostStatus, 0x08, 1, -1}, SgOutcome::kHostError, 5,
                   "bus reset"},
        KernelCase{"HostTimeOut", Inj{Inj::kHostStatus, 0x03, 1, -1}, SgOutcome::kTimeout, 5,
                   "did not finish within 30000 ms"},
        KernelCase{"DriverError", Inj{Inj::kDriverStatus, 0x01, 1, -1}, SgOutcome::kDriverError,
                   5, "driver status 0x01"},
        KernelCase{"DriverTimeOut", Inj{Inj::kDriverStatus, 0x06, 1, -1}, SgOutcome::kTimeout, 5,
                   "did not finish"},
        KernelCase{"ScsiBusy", Inj{Inj::kScsiStatus, 0x08, 1, -1}, SgOutcome::kScsiStatus, 5,
                   "SCSI status 0x08"},
        KernelCase{"ShortTransfer", Inj{Inj::kShortBy, 4, 1, -1}, SgOutcome::kShortTransfer, 5,
                   "moved 60 of 64 bytes"},
        KernelCase{"Busy", Inj{Inj::kErrno, EBUSY, 1, -1}, SgOutcome::kBusy, 5, "busy"},
        KernelCase{"OtherError", Inj{Inj::kErrno, EIO, 1, -1}, SgOutcome::kSystemError, 5,
                   "Input/output error"},
        KernelCase{"Gone", Inj{Inj::kErrno, ENODEV, 1, -1}, SgOutcome::kGone, 1,
                   "no longer there"},
        KernelCase{"Permission", Inj{Inj::kErrno, EPERM, 1, -1}, SgOutcome::kPermission, 1,
                   "CAP_SYS_RAWIO"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgIoExecution, AShortTransferIsNeverSuccessEvenWithTheDataThere) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  uint8_t chunk[1024] = {9};
  ASSERT_EQ(WriteBufferCommand(rig.transport, chunk, 0, sizeof chunk, kModeData), 1);
  // The short transfer lasts and hits only 0x33 commands. The identical write just before it
  // succeeded.
  rig.sg.Inject(Inj{Inj::kShortBy, 1, -1, 0x33});
  EXPECT_EQ(WriteBufferCommand(rig.transport, chunk, 0, sizeof chunk, kModeData), 0);
  // The residual of 1 is the single byte that was not moved.
  EXPECT_EQ(rig.transport.last_failure().residual, 1);
}

TEST(SgIoExecution, AHangingCommandTimesOutOnTheClockAndFails) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  sim::Fault fault;
  fault.kind = sim::CommandKind::kWriteBuffer;
  fault.effect = sim::FaultEffect::kHang;
  fault.times = -1;
  rig.drive.AddFault(fault);
  uint8_t chunk[4] = {};
  EXPECT_EQ(WriteBufferCommand(rig.transport, chunk, 0, sizeof chunk, kModeData), 0);
  EXPECT_EQ(rig.transport.last_failure().outcome, SgOutcome::kTimeout);
  EXPECT_EQ(rig.sg.log().size(), 5u);
  // Five attempts of 30000 ms each on the virtual clock, with no sleep between them.
  EXPECT_EQ(rig.kernel.NowMs(), 5u * 30000u);
  EXPECT_TRUE(rig.kernel.sleeps().empty());
}

TEST(SgIoExecution, WithoutRawIoOnlyInquiryPassesAndTheMessageSaysWhy) {
  SgRig rig;
  // Raw I/O is denied before Ready, and discovery and INQUIRY still pass.
  rig.sg.DenyRawIo(true);
  ASSERT_TRUE(rig.Ready());
  const DriveInfo info = IdentifyDrive(rig.transport);
  EXPECT_EQ(info.strVendor, "ODVENDOR");
  EXPECT_EQ(info.strModel, std::string(10, '\0'));  // the vendor query was refused
  const SgAttemptReport& failure = rig.transport.last_failure();
  EXPECT_EQ(failure.outcome, SgOutcome::kPermission);
  EXPECT_EQ(failure.error, EPERM);
  EXPECT_NE(failure.text.find("/dev/sg1"), std::string::npos);
  EXPECT_NE(failure.text.find("root or the CAP_SYS_RAWIO capability"), std::string::npos);
  EXPECT_EQ(rig.sg.log().size(), 2u);  // one INQUIRY, one refused vendor query
}

TEST(SgIoExecution, ACheckConditionWithoutSenseIsAFailureWithCodeZero) {
  SgRig rig;
  ASSERT_TRUE(rig.Ready());
  // Status 2 with no sense bytes written: the code is 0, never a code that
  // counts as done, and never the sense of an earlier command.
  sim::Fault fault;
  fault.kind = sim::CommandKind::kWriteBuffer;
  fault.asc = 0x29;  // an earlier command's sense would read as done
  rig.drive.AddFault(fault);
  uint8_t chunk[4] = {};
  // The write still returns 1 because ASC 0x29 counts as done. Its sense is the earlier one that
  // the read must not reuse.
  EXPECT_EQ(WriteBufferCommand(rig.transport, chunk, 0, sizeof chunk, kModeData), 1);
  rig.sg.Inject(Inj{Inj::kScsiStatus, 0x02, -1, -1});
  uint8_t back[4] = {};
  EXPECT_EQ(ReadBufferCommand(rig.transport, back, 0, sizeof back, kModeData), 0);
  EXPECT_EQ(rig.transport.LastSenseMessage(), "Successful");
  EXPECT_EQ(rig.transport.last_failure().sense_code, 0);
  // One write plus five failed read attempts.
  EXPECT_EQ(rig.sg.log().size(), 1u + 5u);
}

TEST(SgIoExecution, NothingGoesOutWithoutAnOpenDrive) {
  SgRig rig;
  uint8_t data[56] = {};
  // Ready was never called, so no drive is open: the command fails as kNotOpen before anything is
  // logged.
  EXPECT_EQ(InquiryCommand(rig.transport, data, sizeof data), 0);
  EXPECT_TRUE(rig.sg.log().empty());
  EXPECT_EQ(rig.transport.last_failure().outcome, SgOutcome::kNotOpen);
}

}  // namespace
}  // namespace odflash::testing
