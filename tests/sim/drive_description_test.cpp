// Drive description files: what a good file describes, how a bad line is
// reported, and the drives built from a description.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/description_line.h"
#include "sim/drive_description.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// Fails the test, printing the parser's error, if the text is refused; it still returns whatever
// was filled in, so later checks report against that.
DriveDescription Parse(const std::string& text) {
  DriveDescription d;
  std::string error;
  EXPECT_TRUE(ParseDriveDescription(text, &d, &error)) << error;
  return d;
}

// Exercises the tokenizer's edge cases: three non-ASCII bytes before the first comment, CRLF and
// bare LF line ends mixed, a blank line, trailing comments, a tab-indented record, and quoted
// values with backslash escapes. It also has a fault that names drive 3, the last of four drive
// lines.
const char kMachine[] =
    "\xEF\xBB\xBF# two adapters, three CD-ROM drives and a disk\r\n"
    "aspi status=0x01 adapters=3\r\n"
    "\r\n"
    "adapter index=0 name=\"SIM ADAPTER 0\"\r\n"
    "adapter index=1 inquiry=fail   # skipped by discovery\r\n"
    "drive adapter=0 target=1 vendor=\"VENDOR\" product=\"CD-RW XYZ\" revision=\"1.00\" model=\"K52R-T\" "
    "version=\"115K\" latency_us=0\r\n"
    "\tdrive adapter=0 target=0 type=0 vendor=DISK\r\n"
    "drive adapter=2 target=3 lun=0 model=\"K52R-T\\x00\\x00\\x00\\x00\" version=114Z latency_us=1500 "
    "path=\"\\\\\\\\?\\\\cdrom#2\" open_error=121 state=\"drive2.state\"\r\n"
    "drive adapter=2 target=4 completion=later\n"
    "fault drive=0 kind=write effect=check first=3 times=-1 asc=0x44 ascq=0x00\n"
    "fault drive=2 kind=read effect=corrupt offset=0x400\n"
    "fault drive=2 kind=write effect=corrupt byte=last\n"
    "fault drive=2 kind=read effect=corrupt byte=0x200\n"
    "fault drive=3 kind=update effect=hang times=-1 # the order never completes\n"
    "fault drive=0 kind=vendor_info effect=check key=3 asc=0x11 ascq=1\n";

TEST(DriveDescriptionParse, FullMachine) {
  const DriveDescription d = Parse(kMachine);
  EXPECT_TRUE(d.has_aspi_line);
  EXPECT_TRUE(d.aspi.present);
  EXPECT_EQ(d.aspi.status, 1);
  // The aspi line gives adapters=3 explicitly, although only two adapter lines exist.
  EXPECT_EQ(AspiAdapterCount(d), 3);

  ASSERT_EQ(d.adapters.size(), 2u);
  EXPECT_EQ(d.adapters[0].name, "SIM ADAPTER 0");
  EXPECT_TRUE(d.adapters[0].inquiry_ok);
  EXPECT_FALSE(d.adapters[1].inquiry_ok);
  // FindAdapter returns a pointer into adapters by index. Adapter 2 is used by drives but has no
  // adapter line, so the lookup yields nullptr.
  EXPECT_EQ(FindAdapter(d, 1), &d.adapters[1]);
  EXPECT_EQ(FindAdapter(d, 2), nullptr);

  ASSERT_EQ(d.drives.size(), 4u);
  const DriveSetup& first = d.drives[0];
  EXPECT_EQ(first.line, 6);
  EXPECT_EQ(first.adapter, 0);
  EXPECT_EQ(first.target, 1);
  // No type= is given, so the device type defaults to 5.
  EXPECT_EQ(first.identity.device_type, 5);
  // Short texts are padded with spaces to fixed widths: vendor to 8, product to 16 and model to 10
  // bytes. Revision and version are given at their full 4 bytes here.
  EXPECT_EQ(first.identity.vendor, "VENDOR  ");
  EXPECT_EQ(first.identity.product, "CD-RW XYZ       ");
  EXPECT_EQ(first.identity.revision, "1.00");
  EXPECT_EQ(first.identity.model, "K52R-T    ");
  EXPECT_EQ(first.identity.version, "115K");
  // Drives without path= are named \\.\CdRomN, numbered among type-5 drives in file order. The
  // disk gets no path, but the third drive, which has an explicit path, still takes number 1, so
  // the fourth drive becomes CdRom2.
  EXPECT_EQ(first.path, "\\\\.\\CdRom0");

  EXPECT_EQ(d.drives[1].identity.device_type, 0);
  EXPECT_EQ(d.drives[1].identity.vendor, "DISK    ");
  EXPECT_EQ(d.drives[1].path, "") << "only CD-ROM drives have a device path";

  const DriveSetup& raw = d.drives[2];
  EXPECT_EQ(raw.adapter, 2);
  EXPECT_EQ(raw.target, 3);
  // The \x00 escapes turn into real NUL bytes, so the model is compared as a 10-byte string. Being
  // 10 bytes already, it gets no padding.
  EXPECT_EQ(raw.identity.model, std::string("K52R-T\0\0\0\0", 10));
  EXPECT_EQ(raw.identity.version, "114Z");
  EXPECT_EQ(raw.latency_us, 1500u);
  // Inside quotes each escaped backslash pair becomes one backslash, and the # is part of the
  // value rather than the start of a comment.
  EXPECT_EQ(raw.path, "\\\\?\\cdrom#2");
  EXPECT_EQ(raw.open_error, 121u);
  EXPECT_EQ(raw.state_file, "drive2.state");
  EXPECT_EQ(d.drives[3].path, "\\\\.\\CdRom2") << "the disk does not count";
  // With no model given, the model is ten spaces.
  EXPECT_EQ(d.drives[3].identity.model, "          ");
  EXPECT_EQ(d.drives[3].completion, DriveCompletion::kLater);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.drives[i].completion, DriveCompletion::kNow) << "drive " << i << ": completion=now by default";
  }

  ASSERT_EQ(d.faults.size(), 6u);
  const Fault& write = d.faults[0].fault;
  EXPECT_EQ(d.faults[0].drive, 0u);
  EXPECT_EQ(write.kind, CommandKind::kWriteBuffer);
  EXPECT_EQ(write.effect, FaultEffect::kCheckCondition);
  EXPECT_EQ(write.first, 3);
  EXPECT_EQ(write.times, -1);
  // chunk_offset stays -1 when no offset= is given.
  EXPECT_EQ(write.chunk_offset, -1);
  // Only asc was given, so the sense key falls back to 4.
  EXPECT_EQ(write.sense_key, 4) << "default sense key";
  EXPECT_EQ(write.asc, 0x44);
  EXPECT_EQ(d.faults[1].fault.effect, FaultEffect::kCorruptData);
  EXPECT_EQ(d.faults[1].fault.chunk_offset, 0x400);
  // first and times both default to 1 when omitted.
  EXPECT_EQ(d.faults[1].fault.first, 1);
  EXPECT_EQ(d.faults[1].fault.times, 1);
  EXPECT_EQ(d.faults[1].fault.corrupt_place, CorruptPlace::kFirst) << "default place";
  EXPECT_EQ(d.faults[2].fault.corrupt_place, CorruptPlace::kLast);
  EXPECT_EQ(d.faults[3].fault.corrupt_place, CorruptPlace::kAt);
  // A numeric byte= selects kAt and keeps that index; first and last select the named places.
  EXPECT_EQ(d.faults[3].fault.corrupt_byte, 0x200u);
  EXPECT_EQ(d.faults[4].fault.kind, CommandKind::kUpdateOrder);
  EXPECT_EQ(d.faults[4].fault.effect, FaultEffect::kHang);
  EXPECT_EQ(d.faults[5].fault.kind, CommandKind::kReadVendorInfo);
  EXPECT_EQ(d.faults[5].fault.sense_key, 3);
  EXPECT_EQ(d.faults[5].fault.asc, 0x11);
  EXPECT_EQ(d.faults[5].fault.ascq, 1);
}

// Without adapters= the count is one more than the highest adapter index on any adapter or drive
// line. For example, drive adapter=2 gives 3, and adapter index=4 beside drive adapter=1 gives 5.
// An explicit adapters=0 wins even though a drive uses adapter 1.
TEST(DriveDescriptionParse, AdapterCountFollowsTheHighestAdapterUnlessGiven) {
  EXPECT_EQ(AspiAdapterCount(Parse("")), 0);
  EXPECT_EQ(AspiAdapterCount(Parse("# nothing\n\n")), 0);
  EXPECT_EQ(AspiAdapterCount(Parse("drive adapter=2 target=0\n")), 3);
  EXPECT_EQ(AspiAdapterCount(Parse("adapter index=4\ndrive adapter=1 target=0\n")), 5);
  EXPECT_EQ(AspiAdapterCount(Parse("aspi adapters=0\ndrive adapter=1 target=0\n")), 0);
  // present=no keeps the status value and still parses.
  const DriveDescription missing = Parse("aspi present=no status=0xE8\n");
  EXPECT_FALSE(missing.aspi.present);
  EXPECT_EQ(missing.aspi.status, 0xE8);
}

TEST(DriveDescriptionParse, FaultMayNameALaterDrive) {
  // The fault comes before any drive line. The drive index is checked against the number of drive
  // lines only after the whole text is read, is counted from 0, and the fault keeps its own line
  // number 1.
  const DriveDescription d = Parse("fault drive=1 kind=write effect=not_ready\n"
                                   "drive adapter=0 target=0\ndrive adapter=0 target=1\n");
  ASSERT_EQ(d.faults.size(), 1u);
  EXPECT_EQ(d.faults[0].drive, 1u);
  EXPECT_EQ(d.faults[0].line, 1);
}

// One refused input: text appended after two good lines, the line number the error must name, and
// a piece the message must contain.
struct BadLine {
  const char* text;
  int line;
  const char* message_part;
};

class DriveDescriptionBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(DriveDescriptionBadLine, IsRefusedWithItsLineNumberAndNothingIsKept) {
  const BadLine& c = GetParam();
  const std::string text = std::string("# a good start\ndrive adapter=0 target=0\n") + c.text;
  DriveDescription d;
  std::string error;
  ASSERT_FALSE(ParseDriveDescription(text, &d, &error)) << c.text;
  // The error must begin with the line prefix; rfind from position 0 is a starts-with test.
  EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(c.message_part), std::string::npos) << error << "\nfor: " << c.text;
  EXPECT_TRUE(d.drives.empty());
  EXPECT_TRUE(d.faults.empty());
}

const BadLine kBadLines[] = {
    {"drives adapter=0 target=1", 3, "unknown record 'drives'"},
    {"drive adapter=0 target=1 colour=red", 3, "unknown key 'colour'"},
    {"drive adapter=0 target=1 target=2", 3, "target given twice"},
    {"drive target=1", 3, "missing adapter="},
    {"drive adapter=0", 3, "missing target="},
    {"drive adapter=16 target=1", 3, "adapter=16 is not a number from 0 to 15"},
    {"drive adapter=0 target=one", 3, "target=one"},
    {"drive adapter=0 target=0x", 3, "target=0x"},
    {"drive adapter=0 target=1 lun=-1", 3, "lun=-1"},
    {"drive adapter=0 target=1 latency_us=99999999999999999999", 3, "latency_us"},
    {"drive adapter=0 target=1 model=\"K52R-T12345\"", 3, "model is 11 bytes long, at most 10"},
    {"drive adapter=0 target=1 vendor=\"VENDOR123\"", 3, "vendor is 9 bytes"},
    {"drive adapter=0 target=1 version=11600", 3, "version is 5 bytes"},
    {"drive adapter=0 target=1 model=\"K52R", 3, "no closing quote"},
    {"drive adapter=0 target=1 model=\"K52R\\q\"", 3, "bad escape"},
    {"drive adapter=0 target=1 model=\"K52R\\x4\"", 3, "bad escape"},
    {"drive adapter=0 target=1 model=\"K52R\"x", 3, "space expected after the quoted value of model"},
    {"drive adapter=0 target=1 model=K52\"R\"", 3, "stray quote"},
    {"drive adapter=0 target=1 model=", 3, "model has no value"},
    {"drive adapter=0 target=1 model", 3, "expected key=value at 'model'"},
    {"drive adapter=0 target=1 =5", 3, "expected key=value"},
    {"=drive adapter=0", 3, "a line starts with a keyword"},
    {"drive=0", 3, "a line starts with a keyword"},
    {"drive adapter=0 target=0", 3, "already described on line 2"},
    {"drive adapter=0 target=1 completion=soon", 3, "unknown completion 'soon' (now, later)"},
    {"drive adapter=0 target=1 completion=later completion=now", 3, "completion given twice"},
    {"adapter index=1\nadapter index=1", 4, "adapter 1 described twice"},
    {"adapter name=x", 3, "missing index="},
    {"adapter index=0 inquiry=maybe", 3, "unknown inquiry 'maybe' (ok, fail)"},
    {"aspi\naspi", 4, "only one aspi line"},
    {"aspi present=perhaps", 3, "unknown present"},
    {"aspi status=256", 3, "status=256"},
    {"fault kind=write effect=check", 3, "missing drive="},
    {"fault drive=0 effect=check", 3, "missing kind="},
    {"fault drive=0 kind=write", 3, "missing effect="},
    {"fault drive=0 kind=writes effect=check", 3,
     "unknown kind 'writes' (inquiry, vendor_info, write, read, update, other)"},
    {"fault drive=0 kind=write effect=chek", 3, "unknown effect 'chek'"},
    {"fault drive=0 kind=write effect=check first=0", 3, "first=0"},
    {"fault drive=0 kind=write effect=check times=-2", 3, "times=-2"},
    {"fault drive=0 kind=read effect=corrupt offset=0x1000000", 3, "offset=0x1000000"},
    {"fault drive=0 kind=write effect=not_ready asc=0x04", 3, "asc= applies only to effect=check"},
    {"fault drive=0 kind=write effect=check key=16", 3, "key=16"},
    {"fault drive=0 kind=read effect=check byte=last", 3, "byte= applies only to effect=corrupt"},
    {"fault drive=0 kind=read effect=corrupt byte=middle", 3, "byte=middle is neither first, last nor a byte"},
    {"fault drive=0 kind=read effect=corrupt byte=0x200000", 3, "byte=0x200000 is neither"},
    {"fault drive=1 kind=write effect=check\n# later\n", 3, "drive=1 but 1 drive line(s)"},
    {"\x01\x02\xFF garbage here", 3, "unknown record '\x01\x02\xFF'"},
    {"drive adapter=0 target=1 \x01\x02", 3, "expected key=value at '\x01\x02'"},
    {"drive adapter=0 target=1 model=\xC3\x28\"", 3, "stray quote"},
};

INSTANTIATE_TEST_SUITE_P(Lines, DriveDescriptionBadLine, ::testing::ValuesIn(kBadLines));

// 2000 texts of lengths 0 to 119 come from a fixed-seed generator, so any failure reproduces
// exactly. A refused text must give a message starting with "line " and keep no drives. An
// accepted text is not checked further.
TEST(DriveDescriptionParse, GarbageNeverCrashesAndAlwaysExplains) {
  // Deterministic noise biased towards the characters of the grammar.
  const std::string alphabet = "drive adapter=target\"\\x0F#\n\r\tfault=kind write 0x12-";
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = round % 120;
    for (int i = 0; i < length; ++i) {
      // A linear congruential step with wrap-around on uint32_t. Only bits from 8 up are used
      // below, since the lowest bits of such a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      // Of alphabet.size() + 8 outcomes, 8 fall outside the alphabet and yield an arbitrary byte,
      // which keeps the text mostly grammar characters with some noise.
      const uint32_t pick = (seed >> 16) % (alphabet.size() + 8);
      text.push_back(pick < alphabet.size() ? alphabet[pick] : static_cast<char>(seed >> 8));
    }
    DriveDescription d;
    std::string error;
    if (!ParseDriveDescription(text, &d, &error)) {
      ASSERT_EQ(error.rfind("line ", 0), 0u) << error;
      ASSERT_TRUE(d.drives.empty());
    }
  }
}

// Formatting then parsing must reach a fixed point: the text written from the reparsed description
// is identical. The key fields are also compared one by one, including raw model bytes, paths,
// completion and fault sense.
TEST(DriveDescriptionFormat, WrittenTextParsesToTheSameDescription) {
  const DriveDescription d = Parse(kMachine);
  const std::string text = FormatDriveDescription(d);
  const DriveDescription again = Parse(text);
  EXPECT_EQ(FormatDriveDescription(again), text);
  ASSERT_EQ(again.drives.size(), d.drives.size());
  for (size_t i = 0; i < d.drives.size(); ++i) {
    EXPECT_EQ(again.drives[i].identity.model, d.drives[i].identity.model) << i;
    EXPECT_EQ(again.drives[i].identity.device_type, d.drives[i].identity.device_type) << i;
    EXPECT_EQ(again.drives[i].path, d.drives[i].path) << i;
    EXPECT_EQ(again.drives[i].open_error, d.drives[i].open_error) << i;
    EXPECT_EQ(again.drives[i].state_file, d.drives[i].state_file) << i;
    EXPECT_EQ(again.drives[i].completion, d.drives[i].completion) << i;
  }
  ASSERT_EQ(again.faults.size(), d.faults.size());
  for (size_t i = 0; i < d.faults.size(); ++i) {
    EXPECT_EQ(again.faults[i].drive, d.faults[i].drive);
    EXPECT_EQ(again.faults[i].fault.kind, d.faults[i].fault.kind);
    EXPECT_EQ(again.faults[i].fault.effect, d.faults[i].fault.effect);
    EXPECT_EQ(again.faults[i].fault.first, d.faults[i].fault.first);
    EXPECT_EQ(again.faults[i].fault.times, d.faults[i].fault.times);
    EXPECT_EQ(again.faults[i].fault.chunk_offset, d.faults[i].fault.chunk_offset);
    EXPECT_EQ(again.faults[i].fault.sense_key, d.faults[i].fault.sense_key);
    EXPECT_EQ(again.faults[i].fault.asc, d.faults[i].fault.asc);
    EXPECT_EQ(again.faults[i].fault.ascq, d.faults[i].fault.ascq);
  }
  EXPECT_EQ(AspiAdapterCount(again), 3);
  EXPECT_FALSE(again.adapters[1].inquiry_ok);
}

// Every byte value from 0 to 255, including NUL, quote, backslash and #, plus the empty string and
// a value with a space, must come back unchanged from QuoteDescriptionValue through
// SplitDescriptionLine.
TEST(DescriptionValueQuoting, EveryByteSurvivesQuotingAndSplitting) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (const std::string& value : {std::string("plain"), std::string(""), std::string("two words"),
                                   std::string("a\"b\\c#d"), all}) {
    DescriptionLine line;
    std::string error;
    ASSERT_TRUE(SplitDescriptionLine("x v=" + QuoteDescriptionValue(value), &line, &error)) << error;
    ASSERT_EQ(line.fields.size(), 1u);
    EXPECT_EQ(line.fields[0].value, value);
  }
}

TEST(DriveDescriptionBuild, DrivesCarryIdentityLatencyAndTheirOwnFaults) {
  const DriveDescription d = Parse(
      "drive adapter=0 target=0 model=FIRST version=0001 latency_us=700\n"
      "drive adapter=0 target=1 model=SECOND version=0002\n"
      "fault drive=1 kind=write effect=check first=1 times=1 key=3 asc=0x0C ascq=0\n");
  std::vector<uint32_t> delays;
  // The callback receives a drive's latency in microseconds when that drive runs a command. Only
  // the first drive has latency 700, so after one write to it the list holds exactly {700}, and
  // the writes to the second drive add nothing.
  auto drives = BuildDrives(d, [&](uint32_t us) { delays.push_back(us); });
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0]->identity().model, "FIRST     ");
  EXPECT_EQ(drives[1]->identity().version, "0002");

  EXPECT_EQ(test::Write(*drives[0], 0, test::Pattern(64, 1)).scsi_status, 0);
  EXPECT_EQ(delays, std::vector<uint32_t>{700});
  // The fault belongs to drive 1 only. Its first write gets check condition (status 2) with key 3
  // and asc 0x0C, and with times=1 the second write succeeds.
  const CommandResult failed = test::Write(*drives[1], 0, test::Pattern(64, 1));
  EXPECT_EQ(failed.scsi_status, 2);
  EXPECT_EQ(failed.sense_key, 3);
  EXPECT_EQ(failed.asc, 0x0C);
  EXPECT_EQ(test::Write(*drives[1], 0, test::Pattern(64, 1)).scsi_status, 0);
  EXPECT_EQ(delays.size(), 1u) << "the second drive has no latency";
}

TEST(DriveDescriptionLoad, ReadsAFileAndNamesItInErrors) {
  // The file is written in binary mode so the bytes on disk are exactly those streamed, with LF
  // line ends.
  const std::string path = test::ScratchPath("description.txt");
  {
    std::ofstream file(path, std::ios::binary);
    file << "drive adapter=0 target=1 model=K52R-T version=115K\n";
  }
  DriveDescription d;
  std::string error;
  ASSERT_TRUE(LoadDriveDescription(path, &d, &error)) << error;
  ASSERT_EQ(d.drives.size(), 1u);
  EXPECT_EQ(d.drives[0].identity.model, "K52R-T    ");

  {
    std::ofstream file(path, std::ios::binary);
    file << "drive adapter=0 target=1\nfault drive=0 kind=write effect=boom\n";
  }
  EXPECT_FALSE(LoadDriveDescription(path, &d, &error));
  // A file error is prefixed with the path, then the line, then the record name, before the
  // parser's own message.
  EXPECT_EQ(error.rfind(path + ": line 2: fault: unknown effect 'boom'", 0), 0u) << error;
  // Once the file is removed, the same load fails with a cannot-open message naming the path.
  std::remove(path.c_str());

  EXPECT_FALSE(LoadDriveDescription(path, &d, &error));
  EXPECT_NE(error.find("cannot open drive description " + path), std::string::npos) << error;
}

}  // namespace
}  // namespace odflash::sim
