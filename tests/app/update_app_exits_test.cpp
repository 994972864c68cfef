// Every way InitInstance ends, in the order the checks are made: what is
// shown (message box or message dialog, text, type, icon), what becomes of
// the package file, and the result. Drives are virtual drives behind the
// real device layer; the update runs in normal mode (three threads).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/support/app_bench.h"

namespace odflash {
namespace {

using apptest::AppBench;
using apptest::DialogMessage;
using apptest::Identity;
using apptest::MakeImage;

// kNotOpened: never tried; kOpenFailed: tried, and the open failed.
enum class FileState { kNotOpened, kOpenFailed, kLeftOpen, kClosed };

// Model field of the drive identity. The image name "CDRW-4000 1.20" starts with the same text,
// and the NoDriveMatches row changes only this model to get the mismatch dialog.
const char kModel[] = "CDRW-4000";
// The question expected when there is no first argument. Each version appears as "Ver " plus its
// last four characters, so "CDRW-4000 1.10" becomes "Ver 1.10". The style check in the test also
// uses this text to pick out the one box that must be Yes/No.
const char kQuestion[] = "Are you sure to update firmware from\nVer 1.10 to Ver 1.20";

// The baseline: one drive at version 1.10 and a package holding one image for its model. Most rows
// start from it and then break a single thing.
void OneMatchingDrive(AppBench& bench) {
  bench.AddDrive(Identity("CDRW-TEST 16X", kModel, "1.10"));
  bench.SetPackage({MakeImage("CDRW-4000 1.20")});
}

// The effect defaults to a check condition. With that default, a kReadBuffer fault ends in "BUFFER
// READ ERROR". The same command kind with kCorruptData ends in "BIOS DATA COMPARE ERROR" instead.
sim::Fault FailAlways(sim::CommandKind kind, sim::FaultEffect effect = sim::FaultEffect::kCheckCondition) {
  sim::Fault fault;
  fault.kind = kind;
  fault.effect = effect;
  fault.times = -1;
  return fault;
}

// One row of the table. Arrange prepares the bench before Run. The other fields are the expected
// outcome: Run's result, the message box texts in order, the dialogs, the package file state, and
// whether the "selection.open" event was logged.
struct ExitCase {
  const char* name;
  std::function<void(AppBench&)> arrange;
  bool result;
  std::vector<std::string> boxes;
  std::vector<DialogMessage> dialogs;
  FileState file;
  bool selection_shown;
};

// Found by gtest through argument-dependent lookup, so a failing row prints only its name and not
// the std::function member.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class UpdateAppExitTest : public ::testing::TestWithParam<ExitCase> {};

// Runs once per row. Every expectation is checked against that row, so a message that a row does
// not list fails it.
TEST_P(UpdateAppExitTest, ShowsItsMessageLeavesTheFileAndReturns) {
  const ExitCase& c = GetParam();
  AppBench bench;
  c.arrange(bench);

  EXPECT_EQ(bench.Run(), c.result);

  // The texts are compared as a whole ordered list, so an extra, missing or reordered box fails
  // the row.
  EXPECT_EQ(bench.ui.message_box.texts(), c.boxes);
  // Only the update question may be Yes/No with the question icon. Every other box, such as
  // "Parameter Incorrect" or the DOS-only notice, must be plain OK.
  for (const sim::ShownMessage& box : bench.ui.message_box.shown()) {
    unsigned expected_style =
        box.text == kQuestion ? (kMbYesNo | kMbIconQuestion) : kMbOk;
    EXPECT_EQ(box.style, expected_style) << box.text;
  }
  const std::vector<DialogMessage>& dialogs = bench.ui.message_dialog.shown;
  // Asserting the size first keeps the loop below from indexing past either vector.
  ASSERT_EQ(dialogs.size(), c.dialogs.size());
  for (size_t i = 0; i < dialogs.size(); ++i) {
    EXPECT_EQ(dialogs[i].text, c.dialogs[i].text);
    EXPECT_EQ(dialogs[i].type, c.dialogs[i].type);
    EXPECT_EQ(dialogs[i].icon, c.dialogs[i].icon);
  }

  switch (c.file) {
    case FileState::kNotOpened:
      EXPECT_TRUE(bench.host.opened_paths.empty());
      EXPECT_EQ(bench.app().m_PackageFile, nullptr);
      break;
    case FileState::kOpenFailed:
      // Exactly one open was tried, on the module path rather than argument 0, and the app kept no
      // file pointer.
      EXPECT_EQ(bench.host.opened_paths, std::vector<std::string>{bench.host.module_path});
      EXPECT_EQ(bench.app().m_PackageFile, nullptr);
      break;
    case FileState::kLeftOpen:
      ASSERT_NE(bench.package, nullptr);
      EXPECT_TRUE(bench.package->open);
      EXPECT_EQ(bench.package->closes, 0);
      break;
    case FileState::kClosed:
      ASSERT_NE(bench.package, nullptr);
      EXPECT_FALSE(bench.package->open);
      EXPECT_EQ(bench.package->closes, 1);
      break;
  }
  // A row that ends before the selection dialog must not have logged it, and one that reached the
  // dialog must have.
  EXPECT_EQ(bench.log.Contains("selection.open"), c.selection_shown);
  // No restart unless the success message was answered with OK.
  EXPECT_TRUE(bench.shutdown.calls.empty());
}

// Flips the lowest bit of byte 100. Byte 100 is the low byte of a 4-byte little-endian word, so
// that word, and with it the word sum, changes by exactly 1 and no longer totals zero. The vector
// is taken by value, so the caller's bytes stay untouched; it needs at least 101 bytes.
std::vector<uint8_t> ChecksumBroken(std::vector<uint8_t> bytes) {
  bytes[100] ^= 0x01;
  return bytes;
}

// The failed word sum and the broken image chain both end in this text, closing the file.
const std::string kDamaged = "\r\nThis file maybe damage please get new one!";
// The only dialog in the table with type 1 and icon 141; every failure row uses type 2.
const std::string kSuccess =
    "\nThe firmware of drive has been updated already."
    "\nIf you do not reboot your computer, the device"
    "\ndriver of CD-ROM/RW drive may not work properly."
    "\nPlease reboot your computer.";

// The name generator turns each row's name into the test name, so names must stay unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Exits, UpdateAppExitTest,
    ::testing::Values(
        ExitCase{"AnotherCopyRuns",
                 [](AppBench& b) {
                   // Everything else would succeed, so the second copy is the only reason to stop,
                   // and it stops before any message or file open.
                   OneMatchingDrive(b);
                   b.host.another_instance = true;
                 },
                 false, {}, {}, FileState::kNotOpened, false},
        ExitCase{"LogWithOtherSecondArgument",
                 [](AppBench& b) {
                   // "files" is not the accepted second argument "file", so "/log" is refused
                   // before the package is opened.
                   OneMatchingDrive(b);
                   b.SetArguments({"/log", "files"});
                 },
                 false, {"Parameter Incorrect"}, {}, FileState::kNotOpened, false},
        ExitCase{"LogAlone",
                 [](AppBench& b) {
                   // "/LOG" with no second argument gets the same refusal.
                   OneMatchingDrive(b);
                   b.SetArguments({"/LOG"});
                 },
                 false, {"Parameter Incorrect"}, {}, FileState::kNotOpened, false},
        ExitCase{"NoDrive", [](AppBench& b) { b.SetPackage({MakeImage("CDRW-4000 1.20")}); },
                 false, {}, {{"\r\nCD-ROM/RW drive not found!!", 2, 139}},
                 FileState::kNotOpened, false},
        ExitCase{"ExecutableNotOpened",
                 [](AppBench& b) { b.AddDrive(Identity("CDRW-TEST 16X", kModel, "1.10")); },
                 false, {}, {{"\r\nCan't Open C:\\TOOLS\\FLASH.EXE ", 2, 139}},
                 FileState::kOpenFailed, false},
        ExitCase{"ExecutableNotRead",
                 [](AppBench& b) {
                   // The open succeeds but the read fails. No dialog is shown, and this path does
                   // not close the file.
                   OneMatchingDrive(b);
                   b.package->fail_reads = true;
                 },
                 false, {}, {}, FileState::kLeftOpen, false},
        ExitCase{"WordSumNotZero",
                 [](AppBench& b) {
                   // Same image as the baseline with only its word sum broken.
                   OneMatchingDrive(b);
                   b.package->bytes = ChecksumBroken(b.package->bytes);
                 },
                 false, {}, {{kDamaged, 2, 140}}, FileState::kClosed, false},
        ExitCase{"ChainDamaged",
                 [](AppBench& b) {
                   // No SetPackage here; the package file is built by hand below.
                   b.AddDrive(Identity("CDRW-TEST 16X", kModel, "1.10"));
                   // A sound word sum but no terminator and no images: the
                   // last size word points before the start of the file.
                   std::vector<uint8_t> bytes(1024, 0x90);
                   // Sums the 1024 bytes as 256 little-endian 32-bit words.
                   uint32_t sum = 0;
                   for (size_t i = 0; i < bytes.size(); i += 4) sum += LoadWordLE(&bytes[i]);
                   // The appended word is the two's complement of the sum, so all 257 words wrap
                   // to zero and the word-sum check passes. For example, a sum of 5 gives
                   // 0xFFFFFFFB, and 5 + 0xFFFFFFFB wraps to 0.
                   bytes.resize(bytes.size() + 4);
                   StoreWordLE(&bytes[1024], 0u - sum);
                   // Registered under module_path, the path the app opens.
                   b.package = b.host.AddFile(b.host.module_path, bytes);
                 },
                 false, {}, {{kDamaged, 2, 140}}, FileState::kClosed, false},
        ExitCase{"OnlyDriveIsDosOnlyModel",
                 [](AppBench& b) {
                   // The only drive is the DOS-only model and it has a matching image. A plain box
                   // is shown and the file is left open, before any selection dialog.
                   b.AddDrive(Identity("K52R-T CD-RW", "K52R-T", "114Z"));
                   b.SetPackage({MakeImage("K52R-T    115K")});
                 },
                 false, {"This drive must be updated in DOS !!"}, {}, FileState::kLeftOpen,
                 false},
        ExitCase{"NoDriveMatches",
                 [](AppBench& b) {
                   // Only the model differs from the image's, so no drive matches and the file is
                   // closed.
                   b.AddDrive(Identity("CDRW-TEST 16X", "CDRW-5000", "1.10"));
                   b.SetPackage({MakeImage("CDRW-4000 1.20")});
                 },
                 false, {}, {{"\r\nModel name is mismatch!!", 2, 140}}, FileState::kClosed,
                 false},
        ExitCase{"SelectionCancelled",
                 [](AppBench& b) {
                   // With no script the dialog ends without an update. Run returns false with no
                   // message, and the file stays open.
                   OneMatchingDrive(b);
                   b.ui.selection_dialog.SetScript(nullptr);
                 },
                 false, {}, {}, FileState::kLeftOpen, true},
        ExitCase{"UpdateSucceeded", OneMatchingDrive, true, {kQuestion}, {{kSuccess, 1, 141}},
                 FileState::kClosed, true},
        ExitCase{"CompareFailed",
                 [](AppBench& b) {
                   // Once the question was answered, Run returns true even though the flash
                   // failed. Only the dialog's text and icon 140 tell the failure apart.
                   OneMatchingDrive(b);
                   b.drives[0].AddFault(
                       FailAlways(sim::CommandKind::kReadBuffer, sim::FaultEffect::kCorruptData));
                 },
                 true, {kQuestion}, {{"\r\n BIOS DATA COMPARE ERROR!!", 2, 140}},
                 FileState::kClosed, true},
        ExitCase{"BufferWriteFailed",
                 [](AppBench& b) {
                   // A check condition on every buffer write.
                   OneMatchingDrive(b);
                   b.drives[0].AddFault(FailAlways(sim::CommandKind::kWriteBuffer));
                 },
                 true, {kQuestion}, {{"\r\n BUFFER WRITE ERROR!!", 2, 140}}, FileState::kClosed,
                 true},
        ExitCase{"BufferReadFailed",
                 [](AppBench& b) {
                   // Default effect on the buffer read, in contrast to CompareFailed.
                   OneMatchingDrive(b);
                   b.drives[0].AddFault(FailAlways(sim::CommandKind::kReadBuffer));
                 },
                 true, {kQuestion}, {{"\r\n BUFFER READ ERROR!!", 2, 140}}, FileState::kClosed,
                 true},
        ExitCase{"UpdateOrderFailed",
                 [](AppBench& b) {
                   // The update order command fails; the buffer stages before it are left alone.
                   OneMatchingDrive(b);
                   b.drives[0].AddFault(FailAlways(sim::CommandKind::kUpdateOrder));
                 },
                 true, {kQuestion}, {{"\r\n BIOS UPDATE ERROR!!", 2, 140}}, FileState::kClosed,
                 true},
        // Codes without a stage text: only the line break.
        ExitCase{"EngineResultFive",
                 [](AppBench& b) {
                   // The lambda ignores its FlashContext and returns the code directly, so only
                   // the code decides the dialog.
                   OneMatchingDrive(b);
                   b.flash = [](FlashContext&) { return FLASH_ALIGN_ERROR; };
                 },
                 true, {kQuestion}, {{"\r\n", 2, 140}}, FileState::kClosed, true},
        ExitCase{"EngineResultOutsideTheTable",
                 [](AppBench& b) {
                   // Code 200 gets the same bare line break as a code without a stage text, and
                   // Run still returns true.
                   OneMatchingDrive(b);
                   b.flash = [](FlashContext&) { return static_cast<uint8_t>(200); };
                 },
                 true, {kQuestion}, {{"\r\n", 2, 140}}, FileState::kClosed, true}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace odflash
