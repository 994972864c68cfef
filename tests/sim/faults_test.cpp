// Fault injection: which commands a fault hits (kind, first, times, chunk
// offset) and what it does to them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// chunk_offset defaults to -1. The table below shows such a fault counts commands at every offset,
// while a set offset counts only commands at that offset.
Fault MakeFault(CommandKind kind, FaultEffect effect, int first, int times, int64_t chunk_offset = -1) {
  Fault fault;
  fault.kind = kind;
  fault.effect = effect;
  fault.first = first;
  fault.times = times;
  fault.chunk_offset = chunk_offset;
  return fault;
}

// Runs a script of commands and writes one letter per command:
//   '.' done and correct   'C' check condition 04/44/00 (the faults' sense)
//   'N' not ready 02/04/01  'U' unit attention 06/29/00   'H' hung
//   'X' done but data changed on the way   '?' anything else
// Script words: "w<offset>" writes 1024 bytes, "r<offset>" reads them back,
// "u" update order, "i" INQUIRY of 56 bytes, "v" vendor block.
class FaultScript {
 public:
  // Faults are added before any command, so counting begins at the first command of the script.
  explicit FaultScript(const std::vector<Fault>& faults) : drive_(test::SampleIdentity()) {
    for (const Fault& fault : faults) drive_.AddFault(fault);
  }

  std::string Run(const std::vector<std::string>& script) {
    std::string letters;
    for (const std::string& word : script) letters += Step(word);
    return letters;
  }

  VirtualDrive& drive() { return drive_; }

 private:
  char Step(const std::string& word) {
    // The digits after the letter are the offset; a word of one letter uses 0.
    const uint32_t offset = word.size() > 1 ? static_cast<uint32_t>(std::stoul(word.substr(1))) : 0;
    CommandResult result;
    bool data_intact = true;
    switch (word[0]) {
      case 'w': {
        // Each write sends a new pattern, so chunks from different writes differ. written_ records
        // only completed writes, so a refused write reads back as zeros or as the previous chunk.
        const std::vector<uint8_t> chunk = test::Pattern(1024, ++writes_);
        result = test::Write(drive_, offset, chunk);
        if (Completed(result)) {
          written_[offset] = chunk;
          // Comparing the drive's buffer with the chunk sent detects a write that stored changed
          // bytes while reporting success.
          data_intact = std::memcmp(drive_.buffer().data() + offset, chunk.data(), chunk.size()) == 0;
        }
        break;
      }
      case 'r': {
        std::vector<uint8_t> back(1024);
        result = test::Read(drive_, offset, &back);
        const auto it = written_.find(offset);
        data_intact = back == (it == written_.end() ? std::vector<uint8_t>(1024, 0) : it->second);
        break;
      }
      case 'u': {
        result = test::Update(drive_);
        if (Completed(result)) {
          // A completed update must program exactly the buffer's leading bytes, as many as the
          // programmed image holds.
          data_intact = drive_.programmed() == std::vector<uint8_t>(drive_.buffer().begin(),
                                                                   drive_.buffer().begin() +
                                                                       static_cast<long>(drive_.programmed().size()));
        }
        break;
      }
      case 'i': {
        uint8_t data[56] = {};
        const test::Cdb cdb = test::InquiryCdb(56);
        result = drive_.Execute(cdb.data(), DataDirection::kIn, data, 56);
        // An intact INQUIRY has device type 5 in byte 0 and the padded vendor in bytes 8 to 15.
        data_intact = std::string(reinterpret_cast<char*>(data + 8), 8) == "VENDOR  " && data[0] == 5;
        break;
      }
      case 'v': {
        uint8_t data[16] = {};
        const test::Cdb cdb = test::VendorInfoCdb(16);
        result = drive_.Execute(cdb.data(), DataDirection::kIn, data, 16);
        // An intact vendor block carries the sample model and version in bytes 2 to 15.
        data_intact = std::string(reinterpret_cast<char*>(data + 2), 14) == "K52R-T    115K";
        break;
      }
      default:
        ADD_FAILURE() << "bad script word " << word;
        return '?';
    }
    // A hang wins over any status. Status 2 is then matched to one of the three known sense
    // triples. Only a command with status 0 gets judged on its data.
    if (result.hung) return 'H';
    if (result.scsi_status == 2) {
      if (result.sense_key == 4 && result.asc == 0x44 && result.ascq == 0) return 'C';
      if (result.sense_key == 2 && result.asc == 0x04 && result.ascq == 1) return 'N';
      if (result.sense_key == 6 && result.asc == 0x29 && result.ascq == 0) return 'U';
      return '?';
    }
    return data_intact ? '.' : 'X';
  }

  static bool Completed(const CommandResult& r) { return !r.hung && r.scsi_status == 0; }

  VirtualDrive drive_;
  std::map<uint32_t, std::vector<uint8_t>> written_;
  uint32_t writes_ = 0;
};

constexpr auto kWrite = CommandKind::kWriteBuffer;
constexpr auto kRead = CommandKind::kReadBuffer;
constexpr auto kUpdate = CommandKind::kUpdateOrder;
constexpr auto kCheck = FaultEffect::kCheckCondition;
constexpr auto kCorrupt = FaultEffect::kCorruptData;

struct FaultCase {
  const char* name;
  std::vector<Fault> faults;
  std::vector<std::string> script;
  std::string expected;
};

const std::vector<std::string> kFiveWrites = {"w0", "w1024", "w2048", "w3072", "w4096"};

// first counts the fault's own kind from 1 (0 is treated as 1); times -1 means forever and 0
// never. FirstAddedRefusalWins: the earlier not-ready fault reports the first write, yet the check
// fault still counts it, so the second write gets C. CorruptWriteStoresChangedByte gives X twice
// because the stored chunk is changed and then read back. OnlyCommandsAtTheChunkCount: the reads
// at 0 are not counted, so the second read at 1024, the sixth command, is corrupted.
// RefusalOutranksCorruption: the refused read shows C, and the corruption that fires on every read
// appears again on the next one.
const FaultCase kFaultCases[] = {
    {"ThirdWriteOnce", {MakeFault(kWrite, kCheck, 3, 1)}, kFiveWrites, "..C.."},
    {"SecondWriteTwice", {MakeFault(kWrite, kCheck, 2, 2)}, kFiveWrites, ".CC.."},
    {"SecondWriteForEver", {MakeFault(kWrite, kCheck, 2, -1)}, kFiveWrites, ".CCCC"},
    {"TimesZeroNeverFires", {MakeFault(kWrite, kCheck, 1, 0)}, kFiveWrites, "....."},
    {"FirstBelowOneMeansFirst", {MakeFault(kWrite, kCheck, 0, 1)}, kFiveWrites, "C...."},
    {"NotReadyThreeTimes", {MakeFault(kWrite, FaultEffect::kNotReady, 1, 3)}, kFiveWrites, "NNN.."},
    // The refused write is not executed: reading it back gives zeros.
    {"UnitAttentionOnceNotExecuted",
     {MakeFault(kWrite, FaultEffect::kUnitAttention, 1, 1)},
     {"w0", "r0", "w0", "r0"},
     "U..."},
    {"HangNotExecuted", {MakeFault(kWrite, FaultEffect::kHang, 1, 1)}, {"w0", "r0", "w0", "r0"}, "H..."},
    {"OtherKindsDoNotCount",
     {MakeFault(kWrite, kCheck, 2, 1)},
     {"i", "v", "w0", "r0", "w1024", "r1024"},
     "....C."},
    {"ReadBackOfOneChunkCorrupt",
     {MakeFault(kRead, kCorrupt, 1, 1, 1024)},
     {"w0", "w1024", "r0", "r1024", "r1024"},
     "...X."},
    {"OnlyCommandsAtTheChunkCount",
     {MakeFault(kRead, kCorrupt, 2, 1, 1024)},
     {"w0", "w1024", "r1024", "r0", "r0", "r1024", "r1024"},
     ".....X."},
    {"CorruptWriteStoresChangedByte", {MakeFault(kWrite, kCorrupt, 2, 1)}, {"w0", "w1024", "r1024"}, ".XX"},
    {"UpdateOrderFailsOnce", {MakeFault(kUpdate, kCheck, 1, 1)}, {"w0", "u", "u"}, ".C."},
    {"UpdateOrderHangs", {MakeFault(kUpdate, FaultEffect::kHang, 1, -1)}, {"w0", "u", "u"}, ".HH"},
    {"UpdateOrderAtOtherOffsetNeverCounts", {MakeFault(kUpdate, kCheck, 1, -1, 1024)}, {"w0", "u"}, ".."},
    {"CorruptProgramming", {MakeFault(kUpdate, kCorrupt, 1, 1)}, {"w0", "u"}, ".X"},
    {"InquiryCorruptOnce", {MakeFault(CommandKind::kInquiry, kCorrupt, 1, 1)}, {"i", "i"}, "X."},
    {"VendorInfoCorrupt", {MakeFault(CommandKind::kReadVendorInfo, kCorrupt, 2, 1)}, {"v", "v", "v"}, ".X."},
    {"VendorInfoNotReady", {MakeFault(CommandKind::kReadVendorInfo, FaultEffect::kNotReady, 1, 2)}, {"v", "v", "v"},
     "NN."},
    {"InquiryNeverAddressesAChunk", {MakeFault(CommandKind::kInquiry, kCheck, 1, -1, 0)}, {"i"}, "."},
    {"TwoFaultsEachCountTheirOwn",
     {MakeFault(kWrite, kCheck, 2, 1), MakeFault(kWrite, FaultEffect::kNotReady, 3, 1)},
     {"w0", "w1024", "w2048", "w3072"},
     ".CN."},
    {"FirstAddedRefusalWins",
     {MakeFault(kWrite, FaultEffect::kNotReady, 1, 1), MakeFault(kWrite, kCheck, 1, 2)},
     {"w0", "w0", "w0"},
     "NC."},
    {"HangOutranksCheck",
     {MakeFault(kWrite, kCheck, 1, -1), MakeFault(kWrite, FaultEffect::kHang, 2, 1)},
     {"w0", "w0", "w0"},
     "CHC"},
    {"RefusalOutranksCorruption",
     {MakeFault(kRead, kCorrupt, 1, -1), MakeFault(kRead, kCheck, 2, 1)},
     {"w0", "r0", "r0", "r0"},
     ".XCX"},
};

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, HitsTheRightCommandsWithTheRightEffect) {
  const FaultCase& c = GetParam();
  FaultScript script(c.faults);
  EXPECT_EQ(script.Run(c.script), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Where corruption lands: the indices of the bytes that differ from what was
// written, for a chunk read back, a chunk stored and a programmed image.
Fault CorruptAt(CommandKind kind, CorruptPlace place, uint32_t byte = 0) {
  // Fires once, on the first command of the kind.
  Fault fault = MakeFault(kind, kCorrupt, 1, 1);
  fault.corrupt_place = place;
  fault.corrupt_byte = byte;
  return fault;
}

// Returns the indices where the two buffers differ, in ascending order.
std::vector<size_t> Differences(const uint8_t* a, const uint8_t* b, size_t length) {
  std::vector<size_t> at;
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

struct PlacementCase {
  const char* name;
  std::vector<Fault> faults;  // all of one kind: read, write or update
  std::vector<size_t> changed;
};

// An index past the 1024-byte chunk lands on the last byte. The same byte named twice shows as one
// change. For programming, the image spans 0 to 0x800 because the write at 0x400 ends there, so
// kLast is 0x7FF.
const PlacementCase kPlacementCases[] = {
    {"ReadFirst", {CorruptAt(kRead, CorruptPlace::kFirst)}, {0}},
    {"ReadLast", {CorruptAt(kRead, CorruptPlace::kLast)}, {1023}},
    {"ReadMiddle", {CorruptAt(kRead, CorruptPlace::kAt, 517)}, {517}},
    {"ReadBeyondTheChunkIsTheLast", {CorruptAt(kRead, CorruptPlace::kAt, 4096)}, {1023}},
    {"ReadTwoPlaces", {CorruptAt(kRead, CorruptPlace::kLast), CorruptAt(kRead, CorruptPlace::kAt, 300)}, {300, 1023}},
    {"ReadSamePlaceTwiceChangesItOnce",
     {CorruptAt(kRead, CorruptPlace::kLast), CorruptAt(kRead, CorruptPlace::kAt, 1023)},
     {1023}},
    {"WriteLast", {CorruptAt(kWrite, CorruptPlace::kLast)}, {1023}},
    {"WriteMiddle", {CorruptAt(kWrite, CorruptPlace::kAt, 700)}, {700}},
    {"ProgrammedLast", {CorruptAt(kUpdate, CorruptPlace::kLast)}, {0x7FF}},
    {"ProgrammedMiddle", {CorruptAt(kUpdate, CorruptPlace::kAt, 3)}, {3}},
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, ChangesExactlyTheChosenBytes) {
  const PlacementCase& c = GetParam();
  VirtualDrive drive(test::SampleIdentity());
  for (const Fault& fault : c.faults) drive.AddFault(fault);
  const std::vector<uint8_t> chunk = test::Pattern(1024, 7);
  // Each case writes the same chunk at 0x400 first; a write fault fires here, while read and
  // update faults wait for their own command.
  ASSERT_EQ(test::Write(drive, 0x400, chunk).scsi_status, 0);
  switch (c.faults.front().kind) {
    case CommandKind::kReadBuffer: {
      std::vector<uint8_t> back(1024);
      ASSERT_EQ(test::Read(drive, 0x400, &back).scsi_status, 0);
      EXPECT_EQ(Differences(back.data(), chunk.data(), 1024), c.changed);
      break;
    }
    case CommandKind::kWriteBuffer:
      EXPECT_EQ(Differences(drive.buffer().data() + 0x400, chunk.data(), 1024), c.changed);
      break;
    default: {
      // The programmed image runs from 0 to the end of the write (0x800):
      // the places count in the image, not in the chunk.
      ASSERT_EQ(test::Update(drive).scsi_status, 0);
      ASSERT_EQ(drive.programmed().size(), 0x800u);
      EXPECT_EQ(Differences(drive.programmed().data(), drive.buffer().data(), 0x800), c.changed);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, PlacementTable, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(VirtualDriveFaults, InquiryAndVendorBlockCorruptionLandsWhereChosen) {
  struct Case {
    CommandKind kind;
    CorruptPlace place;
    uint32_t byte;
    size_t changed;
  };
  // Places count within the returned block: the INQUIRY's first place is byte 8, the first vendor
  // byte, and its last is byte 55 of the 56 asked for. In the vendor block, first is byte 2 and a
  // numeric index lands on that same index.
  const Case cases[] = {
      {CommandKind::kInquiry, CorruptPlace::kFirst, 0, 8},     // the first vendor byte
      {CommandKind::kInquiry, CorruptPlace::kLast, 0, 55},     // of 56 bytes asked for
      {CommandKind::kReadVendorInfo, CorruptPlace::kFirst, 0, 2},  // the first model byte
      {CommandKind::kReadVendorInfo, CorruptPlace::kAt, 13, 13},
  };
  for (const Case& c : cases) {
    // The trace value is kind times 10 plus place, so a failure names its case.
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.place));
    VirtualDrive clean(test::SampleIdentity());
    VirtualDrive faulty(test::SampleIdentity());
    faulty.AddFault(CorruptAt(c.kind, c.place, c.byte));
    const uint32_t length = c.kind == CommandKind::kInquiry ? 56 : 16;
    const test::Cdb cdb = c.kind == CommandKind::kInquiry ? test::InquiryCdb(56) : test::VendorInfoCdb(16);
    std::vector<uint8_t> good(length), bad(length);
    ASSERT_EQ(clean.Execute(cdb.data(), DataDirection::kIn, good.data(), length).scsi_status, 0);
    ASSERT_EQ(faulty.Execute(cdb.data(), DataDirection::kIn, bad.data(), length).scsi_status, 0);
    EXPECT_EQ(Differences(good.data(), bad.data(), length), std::vector<size_t>{c.changed});
  }
}

TEST(VirtualDriveFaults, CheckConditionCarriesTheChosenSense) {
  VirtualDrive drive(test::SampleIdentity());
  Fault fault = MakeFault(kWrite, kCheck, 1, 1);
  fault.sense_key = 0x03;
  fault.asc = 0x0C;
  fault.ascq = 0x02;
  drive.AddFault(fault);
  const CommandResult result = test::Write(drive, 0, test::Pattern(1024, 1));
  EXPECT_EQ(result.scsi_status, 2);
  EXPECT_EQ(result.sense_key, 0x03);
  EXPECT_EQ(result.asc, 0x0C);
  EXPECT_EQ(result.ascq, 0x02);
  // A refused write transfers no bytes.
  EXPECT_EQ(result.transferred, 0u);
}

TEST(VirtualDriveFaults, CountingStartsWhenTheFaultIsAdded) {
  FaultScript script({});
  ASSERT_EQ(script.Run({"w0", "w1024"}), "..");
  // The new fault counts only commands after it is added, so w2048 is its first write and w3072
  // passes.
  script.drive().AddFault(MakeFault(kWrite, kCheck, 1, 1));
  EXPECT_EQ(script.Run({"w2048", "w3072"}), "C.");
}

TEST(VirtualDriveFaults, ClearedFaultsNoLongerFire) {
  FaultScript script({MakeFault(kWrite, kCheck, 1, -1)});
  ASSERT_EQ(script.Run({"w0"}), "C");
  // ClearFaults removes even a fault set to fire forever.
  script.drive().ClearFaults();
  EXPECT_EQ(script.Run({"w0", "r0"}), "..");
}

TEST(VirtualDriveFaults, CommandsRefusedForTheirDirectionDoNotCount) {
  VirtualDrive drive(test::SampleIdentity());
  drive.AddFault(MakeFault(kWrite, kCheck, 2, 1));
  std::vector<uint8_t> chunk = test::Pattern(1024, 1);
  const test::Cdb cdb = test::WriteCdb(0, 1024);
  // A write CDB sent with the read direction is refused with asc 0x24 and is not counted, so the
  // next write is the fault's first and passes, and the one after is its second and fails with asc
  // 0x44.
  ASSERT_EQ(drive.Execute(cdb.data(), DataDirection::kIn, chunk.data(), 1024).asc, 0x24);
  EXPECT_EQ(test::Write(drive, 0, chunk).scsi_status, 0) << "the refused write was counted";
  EXPECT_EQ(test::Write(drive, 0, chunk).asc, 0x44);
}

TEST(VirtualDriveFaults, FailedUpdateOrderLeavesTheDriveAsItWas) {
  for (FaultEffect effect : {kCheck, FaultEffect::kHang, FaultEffect::kUnitAttention}) {
    VirtualDrive drive(test::SampleIdentity());
    drive.AddFault(MakeFault(kUpdate, effect, 1, 1));
    ASSERT_EQ(test::Write(drive, 0, test::ImageWithRecordAt80(1024, "OTHERMODEL9999")).scsi_status, 0);
    // Each of the three effects must leave the program count, the programmed image and the
    // identity unchanged.
    test::Update(drive);
    EXPECT_EQ(drive.program_count(), 0);
    EXPECT_TRUE(drive.programmed().empty());
    EXPECT_EQ(drive.identity().model, "K52R-T    ");
    // The transfer is still in the buffer: a second order programs it.
    ASSERT_EQ(test::Update(drive).scsi_status, 0);
    EXPECT_EQ(drive.identity().model, "OTHERMODEL");
  }
}

}  // namespace
}  // namespace odflash::sim
