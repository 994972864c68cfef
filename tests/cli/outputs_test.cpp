// What odflash shows: drives and check, the progress bar, plain lines, JSON
// events, and the trace with its replay.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "cli/progress_output.h"
#include "tests/cli/cli_rig.h"

namespace odflash::testing {
namespace {

using nlohmann::json;

std::vector<json> JsonLines(const std::string& text) {
  // Each line is parsed on its own, without exceptions. A line that fails to parse is reported
  // with its text and still kept, as a discarded value.
  std::vector<json> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    json j = json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line;
    lines.push_back(j);
  }
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OdflashDrives, ListsEveryOpticalDriveAsTheVendorQueryReadsIt) {
  CliRig rig;
  // This device is registered with 0 instead of 5 and must not appear; only sg1 is listed.
  sim::VirtualDrive disk(Identity());
  rig.sg.AddDevice("sg0", &disk, 0);
  EXPECT_EQ(rig.Run({"drives"}), cli::kExitOk);
  // The product line ends with a space: the 15-character product is shown with the padding of its
  // 16-character field.
  EXPECT_EQ(rig.console.out,
            "/dev/sg1 (/dev/sr0)\n  vendor    ODVENDOR\n  product   CD-RW TESTDRIVE \n"
            "  revision  1.10\n  model     CDRW-4012A\n  firmware  110B\n");
  EXPECT_EQ(rig.Run({"drives", "--json"}), cli::kExitOk);
  const json out = json::parse(rig.console.out);
  ASSERT_EQ(out["drives"].size(), 1u);
  EXPECT_EQ(out["drives"][0]["device"], "/dev/sg1");
  EXPECT_EQ(out["drives"][0]["block_device"], "/dev/sr0");
  EXPECT_EQ(out["drives"][0]["model"], "CDRW-4012A");
  EXPECT_EQ(out["drives"][0]["firmware"], "110B");
  EXPECT_TRUE(out["drives"][0]["error"].is_null());
}

TEST(OdflashDrives, NoDriveAndNoRightsHaveTheirCodes) {
  CliRig rig;
  // With raw I/O denied, the drive is still listed, but with an error naming the missing
  // capability, and the exit code is the permission one.
  rig.sg.DenyRawIo(true);
  EXPECT_EQ(rig.Run({"drives", "--json"}), cli::kExitPermission);
  const json out = json::parse(rig.console.out);
  EXPECT_NE(out["drives"][0]["error"].get<std::string>().find("CAP_SYS_RAWIO"), std::string::npos);

  sim::FakeKernel kernel;
  // A separate fake with no devices at all gives the no-drive code and an empty JSON list.
  sim::FakeSgIo empty(kernel);
  ScriptedConsole console;
  cli::Environment env{empty, kernel, console, rig.power, rig.inhibitor, rig.stop};
  EXPECT_EQ(cli::RunOdflash({"drives", "--json"}, env), cli::kExitNoDrive);
  EXPECT_EQ(console.out, "{\"drives\":[]}\n");
}

TEST(OdflashCheck, SaysWhichDrivesEachImageFitsAndMarksDosOnlyDrives) {
  CliRig rig;
  sim::VirtualDrive old_drive(Identity("114Z", "K52R-T"));
  rig.sg.AddDevice("sg2", &old_drive, 5);
  // The shorter model is space-padded to 10 characters so its version text sits where the reader
  // expects it in the 14-byte record.
  rig.WritePackage({PlainImage(CliRig::kImageSize, "120B", "K52R-T    "),
                    PlainImage(CliRig::kImageSize, "120B")});
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("sound, 2 images"), std::string::npos);
  EXPECT_NE(rig.console.out.find("image 0: model \"CDRW-4012A\" version \"120B\" (65536 bytes)\n"
                                 "    fits /dev/sg1 (/dev/sr0), now at 110B\n"),
            std::string::npos)
      << rig.console.out;
  EXPECT_NE(rig.console.out.find("fits /dev/sg2, now at 114Z (DOS only: This drive must be "
                                 "updated in DOS !!)"),
            std::string::npos);
  EXPECT_EQ(rig.Run({"check", "PKG", "--json"}), cli::kExitOk);
  const json out = json::parse(rig.console.out);
  EXPECT_TRUE(out["sound"].get<bool>());
  EXPECT_EQ(out["images"][1]["fits"][0]["device"], "/dev/sg2");
  EXPECT_TRUE(out["images"][1]["fits"][0]["dos_only"].get<bool>());
  // Check only reads; no buffer write reaches any drive.
  EXPECT_EQ(rig.Sent(sim::CommandKind::kWriteBuffer), 0);
}

TEST(OdflashCheck, ADamagedPackageGetsTheSameMessage) {
  CliRig rig;
  {
    // Opening the stream for input and output keeps the rest of the file. The scope closes it, so
    // the changed byte is on disk before Run.
    std::fstream f(rig.package, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(7);
    f.put('Y');
  }
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitPackage);
  EXPECT_NE(rig.console.err.find("This file maybe damage please get new one!"), std::string::npos);
  EXPECT_EQ(rig.Run({"check", "PKG", "--json"}), cli::kExitPackage);
  // The JSON form of check reports the damage through sound being false, with the same exit code.
  EXPECT_FALSE(json::parse(rig.console.out)["sound"].get<bool>());
}

TEST(OdflashProgress, PlainLinesEveryTenthOfTheImage) {
  CliRig rig;
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  // The 64 KiB image goes in 64 chunks of 1024 bytes. A tenth is 6553.6 bytes, so the first line
  // comes at chunk 7, the first boundary past it (7 × 1024 = 7168 bytes).
  EXPECT_NE(rig.console.out.find("transfer: 7168 of 65536 bytes (10%), chunk 7/64, retries 0"),
            std::string::npos)
      << rig.console.out;
  EXPECT_NE(rig.console.out.find("transfer: 65536 of 65536 bytes (100%), chunk 64/64, retries 0"),
            std::string::npos);
  // Output is not a terminal here, so no carriage-return redraws appear.
  EXPECT_EQ(rig.console.out.find('\r'), std::string::npos);
}

TEST(OdflashProgress, ABarOnATerminal) {
  CliRig rig;
  rig.console.output_terminal = true;
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitOk);
  // On a terminal, the bar is redrawn in place after a '\r'; at 100% all 30 marks are filled.
  EXPECT_NE(rig.console.out.find("\r[##############################] 100%  transfer  64 KiB / 64 "
                                 "KiB  chunk 64/64  retries 0"),
            std::string::npos)
      << rig.console.out;
}

TEST(OdflashProgress, TheBarLineShowsRateAndTimeLeft) {
  cli::TransferState state;
  state.bytes = 256 * 1024;
  state.total = 512 * 1024;
  state.chunk = 256;
  state.chunks = 512;
  state.retries = 2;
  // 256 of 512 KiB is 50%, so 15 of the 30 marks. 256 KiB in 2000 ms is 128.0 KiB/s. The remaining
  // 256 KiB at that rate takes 2 s, shown as "0:02 left".
  EXPECT_EQ(cli::BarLine(state, 2000, "transfer"),
            "[###############...............]  50%  transfer  256 KiB / 512 KiB  chunk 256/512  "
            "retries 2  128.0 KiB/s  0:02 left");
}

TEST(OdflashProgress, OneJsonEventPerLine) {
  CliRig rig;
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes", "--json"}), cli::kExitOk);
  const std::vector<json> events = JsonLines(rig.console.out);
  ASSERT_FALSE(events.empty());
  int progress = 0;
  std::vector<std::string> phases;
  for (const json& e : events) {
    if (e["event"] == "progress") ++progress;
    if (e["event"] == "phase") phases.push_back(e["phase"]);
  }
  // One progress event per chunk: 64 for the 64 chunks of the image.
  EXPECT_EQ(progress, 64);
  EXPECT_EQ(phases, (std::vector<std::string>{"identify", "transfer", "update-order",
                                              "programming", "reidentify", "done"}));
  EXPECT_EQ(events.back()["event"], "result");
  EXPECT_EQ(events.back()["exit_code"], 0);
  EXPECT_EQ(events.back()["outcome"], "ok");
  // Human text goes to standard error, so standard output stays JSON.
  EXPECT_NE(rig.console.err.find("Drive:       /dev/sg1"), std::string::npos);
}

TEST(OdflashTrace, OneLinePerCommandAndItsReplayIsTheSameSession) {
  CliRig rig;
  const std::string trace = rig.dir + "/session.trace";
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes", "--trace", trace}), cli::kExitOk);
  const std::string recorded_out = rig.console.out;
  const std::vector<json> lines = JsonLines(ReadFile(trace));
  int sg_io = 0;
  for (const json& l : lines) {
    if (l["op"] != "sg_io") continue;
    ++sg_io;
    EXPECT_TRUE(l.contains("cdb") && l.contains("direction") && l.contains("length") &&
                l.contains("status") && l.contains("sense") && l.contains("crc32") &&
                l.contains("duration_ms"));
  }
  // Each command that reached the fake device has exactly one sg_io line in the trace.
  EXPECT_EQ(static_cast<size_t>(sg_io), rig.sg.log().size());
  // The first command record is at lines[1], or at lines[2] when an open record comes first.
  const json& first = lines[1]["op"] == "open" ? lines[2] : lines[1];
  // The first command is the identification query: opcode 12 with a 0x38 (56) byte allocation,
  // read from the drive with its data recorded.
  EXPECT_EQ(first["cdb"], "12 00 00 00 38 00 00 00 00 00 00 00");
  EXPECT_EQ(first["direction"], "in");
  EXPECT_EQ(first["length"], 56);
  EXPECT_TRUE(first.contains("data"));

  // The recorded session as a fixture: no drive at all, the same outcome.
  sim::FakeKernel kernel;
  // The replay runs against a fake with no devices, so every answer must come from the trace; an
  // identical stdout and an empty stderr show the session was reproduced.
  sim::FakeSgIo nothing(kernel);
  ScriptedConsole console;
  cli::Environment env{nothing, kernel, console, rig.power, rig.inhibitor, rig.stop};
  EXPECT_EQ(cli::RunOdflash({"update", rig.package, "--yes", "--replay", trace}, env),
            cli::kExitOk)
      << console.err;
  EXPECT_EQ(console.out, recorded_out);
  EXPECT_EQ(console.err, "");
}

TEST(OdflashTrace, AReplayThatSendsOtherDataLeavesItsTrace) {
  CliRig rig;
  const std::string trace = rig.dir + "/session.trace";
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes", "--trace", trace}), cli::kExitOk);
  // A different seed changes the image bytes but not its version text, so the replay gets through
  // identification and then finds the written data differing from the trace.
  rig.WritePackage({PlainImage(CliRig::kImageSize, "120B", kModel, 9)});
  sim::FakeKernel kernel;
  sim::FakeSgIo nothing(kernel);
  ScriptedConsole console;
  cli::Environment env{nothing, kernel, console, rig.power, rig.inhibitor, rig.stop};
  EXPECT_EQ(cli::RunOdflash({"update", rig.package, "--yes", "--replay", trace}, env),
            cli::kExitWrite);
  EXPECT_NE(console.err.find("the session left its trace"), std::string::npos);
  EXPECT_NE(console.err.find("the program sent other data"), std::string::npos);
}

TEST(OdflashTrace, AFailedSessionReplaysToTheSameFailure) {
  CliRig rig;
  sim::Fault fault;
  fault.kind = sim::CommandKind::kReadBuffer;
  fault.effect = sim::FaultEffect::kNotReady;
  fault.first = 5;
  fault.times = -1;
  // The read-back fault makes the recorded run end with the read-back code; the replay must end
  // the same way and show the drive's not-ready text.
  rig.drive.AddFault(fault);
  const std::string trace = rig.dir + "/failed.trace";
  ASSERT_EQ(rig.Run({"update", "PKG", "--yes", "--trace", trace}), cli::kExitReadBack);
  sim::FakeKernel kernel;
  sim::FakeSgIo nothing(kernel);
  ScriptedConsole console;
  cli::Environment env{nothing, kernel, console, rig.power, rig.inhibitor, rig.stop};
  EXPECT_EQ(cli::RunOdflash({"update", rig.package, "--yes", "--replay", trace}, env),
            cli::kExitReadBack);
  EXPECT_NE(console.err.find("Not ready in progress of become ready"), std::string::npos)
      << console.err;
}

}  // namespace
}  // namespace odflash::testing
