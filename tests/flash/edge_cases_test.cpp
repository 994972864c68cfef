// The engine's edge cases through the whole stack: full-size images, a short
// last chunk, an image size that is not a multiple of 4, retries shared over
// the run, the "/4k" switch, the silent mode without a progress window, and
// the sound behaviour on inputs the package never should hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flash/flash_engine.h"
#include "tests/flash/flash_stack.h"

namespace odflash::flashtest {
namespace {

using sim::CommandKind;

// One engine run over a package on a fresh stack. The run keeps its own copy
// of the package: the file reads from it.
struct EngineRun {
  // Members are built in declaration order: stack, then package, then file over the package's
  // bytes, then context over file and the stack's transport and kernel. Moving package below file
  // would hand file an unbuilt package.
  explicit EngineRun(Backend backend, TestPackage package_in)
      : stack(backend),
        package(std::move(package_in)),
        file(package.file()),
        context(file, stack.transport, stack.kernel) {
    // The context points into package.entries, so that vector must not change while the run lives.
    context.m_Images = package.entries.data();
    context.m_nImages = static_cast<int>(package.entries.size());
    context.m_strNewVersion = kTestVersion;
    context.m_pProgress = &sink;
  }
  // Returns the engine's result code, FLASH_OK on success.
  uint8_t Flash() { return FlashImage(context); }
  int Count(CommandKind kind) const {
    int n = 0;
    // Counts the drive's traced commands of one kind; each match adds the bool's value, 1.
    for (const TracedCommand& c : TracedCommands(stack.drive)) n += c.kind == kind;
    return n;
  }

  FlashStack stack;
  TestPackage package;
  MemoryFile file;
  RecordingSink sink;
  FlashContext context;
};

class BothBackends : public ::testing::TestWithParam<Backend> {};

// The empty prefix names each instance after its backend alone, and every BothBackends test runs
// once per backend.
INSTANTIATE_TEST_SUITE_P(, BothBackends, ::testing::Values(Backend::kAspi, Backend::kPassThrough),
                         [](const auto& info) { return std::string(BackendName(info.param)); });

TEST_P(BothBackends, Image512KiBIs512ChunksThenTheUpdateOrder) {
  // 0x80000 bytes in 0x400-byte chunks make 512 chunks. The trace then holds 1025 commands: a
  // write and a read per chunk, then one update order.
  const std::vector<uint8_t> plain = MakePlainImage(0x80000, 3);
  EngineRun run(GetParam(), SingleImagePackage(plain));
  ASSERT_EQ(run.Flash(), FLASH_OK);

  const std::vector<TracedCommand> traced = TracedCommands(run.stack.drive);
  ASSERT_EQ(traced.size(), 1025u);
  // Chunk i is written at trace index 2i and read back at 2i + 1, both at offset i * 0x400.
  for (uint32_t i = 0; i < 512; ++i) {
    EXPECT_EQ(traced[2 * i].kind, CommandKind::kWriteBuffer);
    EXPECT_EQ(traced[2 * i].offset, i * 0x400);
    EXPECT_EQ(traced[2 * i].length, 0x400u);
    EXPECT_EQ(traced[2 * i + 1].kind, CommandKind::kReadBuffer);
    EXPECT_EQ(traced[2 * i + 1].offset, i * 0x400);
  }
  EXPECT_EQ(traced.back().kind, CommandKind::kUpdateOrder);
  EXPECT_EQ(traced.back().mode, 0x80);

  const std::vector<std::string>& lines = run.sink.lines;
  // Three lines per chunk (write, read, compare) plus the two closing lines give 512 * 3 + 2 =
  // 1538.
  ASSERT_EQ(lines.size(), 512u * 3 + 2);
  EXPECT_EQ(lines[0], "Write data to bufer, Offset: 0x00000000, recursive = 0 ");
  EXPECT_EQ(lines[1], "Read data from bufer, Offset = 0x00000000, recursive = 0");
  EXPECT_EQ(lines[2], "Compare data at Offset 0X00000000 length 0x400, recursive 0");
  EXPECT_EQ(lines[lines.size() - 3], "Compare data at Offset 0X0007FC00 length 0x400, recursive 0");
  EXPECT_EQ(lines[lines.size() - 2],
            "Transfer data is completely, recursive = 0, Begin to update firmware ...");
  EXPECT_EQ(lines.back(), "Finish update, Please wait.");

  // Bar: one position per compared chunk (the value before its share), then
  // 80 and 120. 0.078125 per chunk: 0 for the first 13 chunks, 39 at the end.
  const std::vector<int>& bars = run.sink.bars;
  ASSERT_EQ(bars.size(), 514u);
  for (size_t i = 0; i < 512; ++i) EXPECT_EQ(bars[i], static_cast<int>(i * 0.078125)) << i;
  EXPECT_EQ(bars[0], 0);
  EXPECT_EQ(bars[12], 0);
  EXPECT_EQ(bars[13], 1);
  EXPECT_EQ(bars[511], 39);
  EXPECT_EQ(bars[512], 80);
  EXPECT_EQ(bars[513], 120);
  // The bar was shown at 80 and 120, yet m_dProgress ends at the sum of the chunk shares, 512 *
  // 0.078125 = 40.
  EXPECT_DOUBLE_EQ(run.context.m_dProgress, 40.0);

  EXPECT_EQ(run.stack.drive.programmed(), plain);
  // One sleep of 10000 ms follows the update order.
  EXPECT_EQ(run.stack.kernel.sleeps(), std::vector<uint32_t>{10000});
}

TEST_P(BothBackends, ShortLastChunkOf0x10BytesAt0x80000) {
  // 0x80010 bytes make 512 full chunks and a 513th chunk of 0x10 bytes at 0x80000.
  const std::vector<uint8_t> plain = MakePlainImage(0x80010, 4);
  EngineRun run(GetParam(), SingleImagePackage(plain));
  ASSERT_EQ(run.Flash(), FLASH_OK);
  EXPECT_EQ(run.Count(CommandKind::kWriteBuffer), 513);
  const std::vector<TracedCommand> traced = TracedCommands(run.stack.drive);
  // The trace ends with the last write, its read-back and the update order, so the last write is
  // third from the end.
  const TracedCommand& last_write = traced[traced.size() - 3];
  EXPECT_EQ(last_write.offset, 0x80000u);
  EXPECT_EQ(last_write.length, 0x10u);
  EXPECT_EQ(run.sink.lines[run.sink.lines.size() - 3],
            "Compare data at Offset 0X00080000 length 0x10, recursive 0");
  EXPECT_EQ(run.stack.drive.programmed(), plain);
}

TEST_P(BothBackends, SizeNotAMultipleOf4FailsAtTheLastChunkWithoutUpdateOrder) {
  // 0x80002 bytes leave a 2-byte last chunk at 0x80000. The 512 full chunks pass, and the short
  // one fails with FLASH_ALIGN_ERROR before it is written, so there is no order and no wait.
  const std::vector<uint8_t> plain = MakePlainImage(0x80002, 5);
  EngineRun run(GetParam(), SingleImagePackage(plain));
  EXPECT_EQ(run.Flash(), FLASH_ALIGN_ERROR);
  EXPECT_EQ(run.Count(CommandKind::kWriteBuffer), 512);
  EXPECT_EQ(run.Count(CommandKind::kReadBuffer), 512);
  EXPECT_EQ(run.Count(CommandKind::kUpdateOrder), 0);
  EXPECT_EQ(run.stack.drive.program_count(), 0);
  // The 513th chunk was never announced: the last line is the 512th compare.
  EXPECT_EQ(run.sink.lines.back(), "Compare data at Offset 0X0007FC00 length 0x400, recursive 0");
  EXPECT_EQ(run.sink.bars.back(), 39);  // not moved to full on failure
  EXPECT_TRUE(run.stack.kernel.sleeps().empty());
}

TEST_P(BothBackends, ReadFailingOnceOnChunk10RetriesThatChunkAndCountsForTheRun) {
  // 16 KiB is 16 chunks. Chunk 10 is the one at 9 * 0x400 = 0x2400.
  const std::vector<uint8_t> plain = MakePlainImage(16 * 1024, 6);
  EngineRun run(GetParam(), SingleImagePackage(plain));
  sim::Fault fault;
  fault.kind = CommandKind::kReadBuffer;
  fault.times = 5;  // all five attempts of the layer: one failed read
  fault.chunk_offset = 0x2400;
  run.stack.drive.AddFault(fault);
  ASSERT_EQ(run.Flash(), FLASH_OK);

  const std::vector<std::string>& lines = run.sink.lines;
  const std::vector<std::string> chunk10 = {"Write data to bufer, Offset: 0x00002400, recursive = 0 ",
                                            "Read data from bufer, Offset = 0x00002400, recursive = 0",
                                            "Read data from bufer, Offset = 0x00002400, recursive = 1",
                                            "Compare data at Offset 0X00002400 length 0x400, recursive 1"};
  // 16 * 3 regular lines, one extra read line for the retry and the two closing lines make 51.
  ASSERT_EQ(lines.size(), 16u * 3 + 1 + 2);
  // Chunks 1 to 9 take 27 lines, so chunk 10's lines start at index 27. Its compare line already
  // shows the counter at 1.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 27, lines.begin() + 31), chunk10);
  // Every later line carries the run's counter, 1.
  EXPECT_EQ(lines[31], "Write data to bufer, Offset: 0x00002800, recursive = 1 ");
  EXPECT_EQ(lines[lines.size() - 2],
            "Transfer data is completely, recursive = 1, Begin to update firmware ...");
  // The chunk was written again: two writes at 0x2400.
  int writes_at_2400 = 0;
  for (const TracedCommand& c : TracedCommands(run.stack.drive)) {
    writes_at_2400 += c.kind == CommandKind::kWriteBuffer && c.offset == 0x2400;
  }
  EXPECT_EQ(writes_at_2400, 2);
  EXPECT_EQ(run.stack.drive.programmed(), plain);
}

// Failures spread over several chunks share the run's six retries: the
// seventh ends the run with its own code.
struct SpreadCase {
  const char* name;
  // The i-th failure is placed on the chunk at (i + 1) * 1024, so chunk 0 never fails.
  std::vector<std::pair<CommandKind, sim::FaultEffect>> failures;  // on chunks 1, 2, 3, ...
  uint8_t result;
};

class SpreadFailures : public ::testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadFailures, SeventhFailureEndsTheRunWithItsCode) {
  const SpreadCase& c = GetParam();
  // 12 KiB gives 12 chunks, room for seven failing chunks at 0x400 through 0x1C00.
  const std::vector<uint8_t> plain = MakePlainImage(12 * 1024, 8);
  EngineRun run(Backend::kAspi, SingleImagePackage(plain));
  for (size_t i = 0; i < c.failures.size(); ++i) {
    sim::Fault fault;
    fault.kind = c.failures[i].first;
    fault.effect = c.failures[i].second;
    // A corrupted read is injected once and a check condition for five calls. The success case
    // shows each failing chunk adding one to the run's counter.
    fault.times = fault.effect == sim::FaultEffect::kCorruptData ? 1 : 5;
    fault.chunk_offset = static_cast<int64_t>(i + 1) * 1024;
    run.stack.drive.AddFault(fault);
  }
  EXPECT_EQ(run.Flash(), c.result);
  const int failures = static_cast<int>(c.failures.size());
  if (c.result == FLASH_OK) {
    // After six failures the transfer line shows recursive = 6, one count per failing chunk.
    EXPECT_EQ(run.sink.lines[run.sink.lines.size() - 2],
              "Transfer data is completely, recursive = " + std::to_string(failures) +
                  ", Begin to update firmware ...");
    EXPECT_EQ(run.stack.drive.programmed(), plain);
  } else {
    EXPECT_EQ(run.Count(CommandKind::kUpdateOrder), 0);
    EXPECT_EQ(run.stack.drive.program_count(), 0);
    // The run stopped on the chunk of the seventh failure.
    const std::string& last = run.sink.lines.back();
    ASSERT_EQ(failures, 7);
    // The seventh failure sits on the chunk at 7 * 1024 = 0x1C00, and the last line for it still
    // shows the counter at 6.
    EXPECT_NE(last.find("0x00001C00, recursive = 6"), std::string::npos) << last;
  }
}

// W fails a write, R fails a read-back, and C corrupts the read data so the compare fails. Each
// case's result code follows the kind of its seventh failure.
const auto W = std::make_pair(CommandKind::kWriteBuffer, sim::FaultEffect::kCheckCondition);
const auto R = std::make_pair(CommandKind::kReadBuffer, sim::FaultEffect::kCheckCondition);
const auto C = std::make_pair(CommandKind::kReadBuffer, sim::FaultEffect::kCorruptData);

INSTANTIATE_TEST_SUITE_P(
    Cases, SpreadFailures,
    ::testing::Values(SpreadCase{"SixFailuresStillSucceed", {W, R, C, W, R, C}, FLASH_OK},
                      SpreadCase{"SeventhIsAWrite", {W, R, C, W, R, C, W}, FLASH_WRITE_ERROR},
                      SpreadCase{"SeventhIsARead", {C, W, R, C, W, W, R}, FLASH_READ_ERROR},
                      SpreadCase{"SeventhIsACompare", {R, R, W, W, R, W, C}, FLASH_COMPARE_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  bool has_argument;
  const char* argument;
  uint8_t mode;
};

class UpdateMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(UpdateMode, FirstArgumentExactly4kSelectsMode0x40) {
  const ModeCase& c = GetParam();
  // 2048 bytes make two chunks, enough for a run that ends with the update order.
  EngineRun run(Backend::kPassThrough, SingleImagePackage(MakePlainImage(2048, 9)));
  // Without has_argument, firstArgument keeps its default. Only the exact lower-case "/4k" selects
  // 0x40; "/4K", "/4kb", "/LOG" and the empty string all give 0x80.
  if (c.has_argument) run.context.firstArgument = std::string(c.argument);
  ASSERT_EQ(run.Flash(), FLASH_OK);
  const std::vector<TracedCommand> traced = TracedCommands(run.stack.drive);
  EXPECT_EQ(traced.back().kind, CommandKind::kUpdateOrder);
  EXPECT_EQ(traced.back().mode, c.mode);
  EXPECT_EQ(run.stack.drive.last_update_mode(), c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateMode,
                         ::testing::Values(ModeCase{"NoArgument", false, "", 0x80},
                                           ModeCase{"Lower4k", true, "/4k", 0x40},
                                           ModeCase{"Upper4K", true, "/4K", 0x80},
                                           ModeCase{"Longer", true, "/4kb", 0x80},
                                           ModeCase{"Other", true, "/LOG", 0x80},
                                           ModeCase{"Empty", true, "", 0x80}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BothBackends, WithoutProgressWindowTheSameCommandsResultAndWait) {
  const std::vector<uint8_t> plain = MakePlainImage(9 * 1024, 10);
  const TestPackage package = SingleImagePackage(plain);
  sim::Fault fault;  // one retry on the way, so the silent run retries too
  fault.kind = CommandKind::kWriteBuffer;
  fault.times = 5;
  fault.chunk_offset = 0x1000;

  // Each run gets its own copy of the package and its own fault, so the two stacks share no state.
  // The silent run differs only in its null m_pProgress.
  EngineRun shown(GetParam(), package);
  shown.stack.drive.AddFault(fault);
  EngineRun silent(GetParam(), package);
  silent.stack.drive.AddFault(fault);
  silent.context.m_pProgress = nullptr;

  ASSERT_EQ(shown.Flash(), FLASH_OK);
  ASSERT_EQ(silent.Flash(), FLASH_OK);
  const std::vector<TracedCommand> a = TracedCommands(shown.stack.drive);
  const std::vector<TracedCommand> b = TracedCommands(silent.stack.drive);
  ASSERT_EQ(a.size(), b.size());
  // The two traces must match command by command in kind, offset, length and mode, so the sink has
  // no effect on what is sent.
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].offset, b[i].offset);
    EXPECT_EQ(a[i].length, b[i].length);
    EXPECT_EQ(a[i].mode, b[i].mode);
  }
  EXPECT_EQ(silent.stack.kernel.sleeps(), shown.stack.kernel.sleeps());
  EXPECT_EQ(silent.stack.kernel.sleeps(), std::vector<uint32_t>{10000});
  EXPECT_TRUE(silent.sink.lines.empty());
  // With no sink, no lines are recorded and m_strStatus stays empty.
  EXPECT_TRUE(silent.context.m_strStatus.empty());
  // The bar's value still grows: the engine adds to it in both modes.
  EXPECT_EQ(silent.context.m_dProgress, shown.context.m_dProgress);
  EXPECT_EQ(silent.stack.drive.programmed(), plain);
}

TEST(FlashEngineTable, OnlyTheFirstEntryWithTheChosenVersionIsFlashed) {
  const std::vector<uint8_t> other = MakePlainImage(2048, 11, "K52R-TA   1160");
  const std::vector<uint8_t> first = MakePlainImage(3072, 12);
  const std::vector<uint8_t> second = MakePlainImage(4096, 13);
  // Three images one after the other in one file.
  TestPackage package;
  // Sixteen zero bytes precede the first image, so the entries sit at offsets 16, 16 + 2048 = 2064
  // and 2064 + 3072 = 5136.
  uint32_t at = 16;
  package.bytes.assign(at, 0);
  for (const auto* image : {&other, &first, &second}) {
    // Each image is stored scrambled in the package bytes, and programmed() is compared against
    // the plain image.
    const std::vector<uint8_t> scrambled = Scramble(*image);
    package.bytes.insert(package.bytes.end(), scrambled.begin(), scrambled.end());
    ImageEntry entry;
    entry.dwOffset = at;
    entry.dwSize = static_cast<uint32_t>(image->size());
    // The first entry carries a different version, and both later entries carry kTestVersion.
    entry.strVersion = image == &other ? "K52R-TA   1160" : kTestVersion;
    package.entries.push_back(entry);
    at += entry.dwSize;
  }
  EngineRun run(Backend::kAspi, package);
  ASSERT_EQ(run.Flash(), FLASH_OK);
  EXPECT_EQ(run.stack.drive.program_count(), 1);
  EXPECT_EQ(run.stack.drive.programmed(), first);
  // Three writes, 3072 / 1024, show that only the first matching entry was sent and the second,
  // 4096 bytes, was not.
  EXPECT_EQ(run.Count(CommandKind::kWriteBuffer), 3);

  // The comparison is exact and case-sensitive.
  EngineRun lower(Backend::kAspi, package);
  // The lower-case form of the version finds no entry.
  lower.context.m_strNewVersion = "k52r-t    116B";
  EXPECT_EQ(lower.Flash(), FLASH_IMAGE_NOT_FOUND);
}

// Inputs a sound package never holds; each must fail without an update order.
TEST(FlashEngineFaults, NoEntryWithTheVersionSendsNothingAndIsNotSuccess) {
  EngineRun run(Backend::kAspi, SingleImagePackage(MakePlainImage(2048, 14)));
  run.context.m_strNewVersion = "K52R-T    999Z";
  EXPECT_EQ(run.Flash(), FLASH_IMAGE_NOT_FOUND);
  // An unknown version ends before any command, line, bar or sleep.
  EXPECT_TRUE(run.stack.drive.trace().empty());
  EXPECT_TRUE(run.sink.lines.empty());
  EXPECT_TRUE(run.sink.bars.empty());
  EXPECT_TRUE(run.stack.kernel.sleeps().empty());

  EngineRun empty_table(Backend::kAspi, SingleImagePackage(MakePlainImage(2048, 14)));
  // A table with no entries gives the same code.
  empty_table.context.m_nImages = 0;
  EXPECT_EQ(empty_table.Flash(), FLASH_IMAGE_NOT_FOUND);
  EXPECT_TRUE(empty_table.stack.drive.trace().empty());
}

TEST(FlashEngineFaults, EmptyImageSendsNothingAndLeavesTheBarAlone) {
  TestPackage package = SingleImagePackage(MakePlainImage(2048, 15));
  package.entries[0].dwSize = 0;
  EngineRun run(Backend::kAspi, package);
  // m_dProgress starts at 5.0 so the test can see that a zero-size image leaves it untouched.
  run.context.m_dProgress = 5.0;
  EXPECT_EQ(run.Flash(), FLASH_EMPTY_IMAGE);
  EXPECT_TRUE(run.stack.drive.trace().empty());
  EXPECT_EQ(run.stack.drive.program_count(), 0);
  EXPECT_TRUE(run.sink.bars.empty());
  EXPECT_EQ(run.context.m_dProgress, 5.0);  // no division by the size
  EXPECT_TRUE(run.stack.kernel.sleeps().empty());
}

// A package file that fails on chosen calls.
class FailingFile : public ReadableFile {
 public:
  FailingFile(ReadableFile& inner, int failing_seek, int failing_read, bool short_read)
      : inner_(inner), failing_seek_(failing_seek), failing_read_(failing_read), short_read_(short_read) {}
  bool IsOpen() const override { return inner_.IsOpen(); }
  uint64_t Size() override { return inner_.Size(); }
  // Seek calls are counted from 1. On the chosen call Seek returns false without reaching the
  // inner file, and a failing_seek of 0 never matches.
  bool Seek(uint64_t position) override { return ++seeks_ != failing_seek_ && inner_.Seek(position); }
  bool Read(void* buffer, uint32_t count, uint32_t* got) override {
    // The inner read always runs first. On the chosen call the wrapper either halves the byte
    // count and keeps the inner result, or reports nothing read and returns failure.
    const bool ok = inner_.Read(buffer, count, got);
    if (++reads_ != failing_read_) return ok;
    if (short_read_) {
      *got = *got / 2;
      return ok;
    }
    *got = 0;
    return false;
  }
  void Close() override { inner_.Close(); }

 private:
  ReadableFile& inner_;
  int failing_seek_, failing_read_;
  bool short_read_;
  int seeks_ = 0, reads_ = 0;
};

struct FileFaultCase {
  const char* name;
  int failing_seek;  // 1-based call number, 0 none
  int failing_read;
  bool short_read;
  int chunks_sent;  // chunks written and verified before the failure
};

class PackageReadFaults : public ::testing::TestWithParam<FileFaultCase> {};

TEST_P(PackageReadFaults, EndTheRunAtTheWriteStageBeforeTheChunkIsSent) {
  const FileFaultCase& c = GetParam();
  EngineRun run(Backend::kPassThrough, SingleImagePackage(MakePlainImage(8 * 1024, 16)));
  FailingFile failing(run.file, c.failing_seek, c.failing_read, c.short_read);
  // A second context over the failing wrapper shares the run's stack and sink, so Count still sees
  // the commands this context sends.
  FlashContext context(failing, run.stack.transport, run.stack.kernel);
  context.m_Images = run.package.entries.data();
  context.m_nImages = 1;
  context.m_strNewVersion = kTestVersion;
  context.m_pProgress = &run.sink;

  // Every file fault ends at the write stage.
  EXPECT_EQ(FlashImage(context), FLASH_WRITE_ERROR);
  EXPECT_EQ(run.Count(CommandKind::kWriteBuffer), c.chunks_sent);
  EXPECT_EQ(run.Count(CommandKind::kReadBuffer), c.chunks_sent);
  EXPECT_EQ(run.Count(CommandKind::kUpdateOrder), 0);
  EXPECT_EQ(run.stack.drive.program_count(), 0);
  EXPECT_TRUE(run.stack.kernel.sleeps().empty());
}

// 8 KiB is eight chunks. A failing first seek or first read stops before any chunk, and a failing
// or short fifth read leaves four chunks, 0x0 to 0xC00, written and verified.
INSTANTIATE_TEST_SUITE_P(Cases, PackageReadFaults,
                         ::testing::Values(FileFaultCase{"SeekFails", 1, 0, false, 0},
                                           FileFaultCase{"FirstReadFails", 0, 1, false, 0},
                                           FileFaultCase{"FifthReadFails", 0, 5, false, 4},
                                           FileFaultCase{"FifthReadShort", 0, 5, true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashEngineFaults, ImageRunningPastTheEndOfThePackageStopsWhereTheBytesEnd) {
  TestPackage package = SingleImagePackage(MakePlainImage(4096, 17));
  package.entries[0].dwSize = 4096 + 2048;  // the size word lies: 2 KiB more than the file holds
  EngineRun run(Backend::kAspi, package);
  // The file holds only the 4096 bytes, so four chunks go out, the fifth cannot be read in full,
  // and the run ends with FLASH_WRITE_ERROR.
  EXPECT_EQ(run.Flash(), FLASH_WRITE_ERROR);
  EXPECT_EQ(run.Count(CommandKind::kWriteBuffer), 4);
  EXPECT_EQ(run.Count(CommandKind::kUpdateOrder), 0);
}

TEST(FlashEngineFaults, ProgressValueBeyondAnIntHoldsTheBarAtItsLimit) {
  EngineRun run(Backend::kAspi, SingleImagePackage(MakePlainImage(2048, 18)));
  // 1e300 is far beyond INT_MAX, so the first bar position is held at 2147483647 while the closing
  // 80 and 120 are sent as usual. 2048 bytes give two chunk positions plus those two.
  run.context.m_dProgress = 1e300;
  ASSERT_EQ(run.Flash(), FLASH_OK);
  ASSERT_EQ(run.sink.bars.size(), 4u);
  EXPECT_EQ(run.sink.bars[0], 2147483647);
  EXPECT_EQ(run.sink.bars[2], 80);
  EXPECT_EQ(run.sink.bars[3], 120);
}

}  // namespace
}  // namespace odflash::flashtest
