// Trace lines of the simulated layer and the file they are appended to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "scsi/request_block.h"
#include "sim/aspi_dll/trace_line.h"
#include "sim/aspi_dll/trace_sink.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// Reads the whole file as bytes, so a missing trailing newline or an extra line shows up in the
// comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(TraceLine, EveryFieldInItsPlace) {
  TraceRequest r;
  r.cmd = kScExecScsiCmd;
  r.ha = 1;
  r.target = 6;
  r.lun = 0;
  r.flags = 0x48;
  // The twelve bytes print as 24 uppercase hex digits with no separator, and kSsErr prints as
  // status=0x04.
  const uint8_t cdb[12] = {0x33, 0x6C, 0xF2, 0x00, 0x04, 0x00, 0x00, 0x04, 0x00, 'V', 'T', 'X'};
  std::memcpy(r.cdb, cdb, sizeof cdb);
  r.cdb_length = 12;
  r.length = 1024;
  r.status = kSsErr;
  r.asc = 0x44;
  r.ascq = 0x0A;
  // The extra text is appended as it stands, so it carries its own leading space.
  r.extra = " completion=later";
  EXPECT_EQ(FormatTraceLine(r),
            "SC_EXEC_SCSI_CMD ha=1 target=6 lun=0 flags=0x48 cdb=336CF2000400000400565458 len=1024 "
            "status=0x04 asc=0x44 ascq=0x0A completion=later");
}

TEST(TraceLine, RequestsWithoutCommandBlockAndUnknownCommands) {
  TraceRequest r;
  r.cmd = kScGetDevType;
  r.target = 3;
  r.status = kSsComp;
  EXPECT_EQ(FormatTraceLine(r),
            "SC_GET_DEV_TYPE ha=0 target=3 lun=0 flags=0x00 cdb=- len=0 status=0x01 asc=0x00 ascq=0x00");
  EXPECT_EQ(AspiCommandName(kScHaInquiry), "SC_HA_INQUIRY");
  EXPECT_EQ(AspiCommandName(kScAbortSrb), "SC_ABORT_SRB");
  // A command code without a name prints as SC_ followed by its hex value.
  EXPECT_EQ(AspiCommandName(0x07), "SC_0x07");
  // A command block length beyond the 16 bytes of the request shows 16.
  r.cmd = kScExecScsiCmd;
  r.cdb_length = 200;
  // The command block was never set, so the 16 bytes kept from the 200 print as 32 zero digits.
  EXPECT_NE(FormatTraceLine(r).find(" cdb=" + std::string(32, '0') + " "), std::string::npos);
}

TEST(AppendingTraceFile, AppendsWholeLinesThatAreOnDiskAtOnce) {
  const std::string path = test::ScratchPath("trace.txt");
  // A file left by an earlier run is removed first, because the sink appends.
  std::remove(path.c_str());
  {
    AppendingTraceFile first(path);
    ASSERT_TRUE(first.is_open());
    first.Write("one");
    // Readable before the sink is closed: a killed program loses nothing.
    EXPECT_EQ(ReadAll(path), "one\n");
  }
  // A second sink over the same path writes after the first line and does not truncate it.
  AppendingTraceFile second(path);
  second.Write("two");
  EXPECT_EQ(ReadAll(path), "one\ntwo\n") << "a later process appends";
  std::remove(path.c_str());
}

TEST(AppendingTraceFile, AFolderThatDoesNotExistDropsLinesQuietly) {
  AppendingTraceFile sink(test::ScratchPath("no-such-folder") + "/trace.txt");
  // Opening fails because the folder is missing, and Write then drops the line.
  EXPECT_FALSE(sink.is_open());
  sink.Write("lost");  // must not crash
}

}  // namespace
}  // namespace odflash::sim
