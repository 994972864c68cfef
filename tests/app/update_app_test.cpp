// Start-up and the update sequence beyond the table of exits: the order of
// the start-up steps, the log modes, the main-thread mode, the package read
// through the module's real path, "/4k", the restart offer and the
// hand-overs of normal mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/support/app_bench.h"

namespace odflash {
namespace {

using apptest::AppBench;
using apptest::Identity;
using apptest::MakeImage;
using apptest::Platform;

const char kSuccessIntro[] = "\nThe firmware of drive has been updated already.";

class UpdateAppTest : public ::testing::Test {
 protected:
  explicit UpdateAppTest(Platform platform = Platform::kWindows9x) : bench_(platform) {}

  sim::VirtualDrive& OneMatchingDrive() {
    sim::VirtualDrive& drive = bench_.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
    image_ = MakeImage("CDRW-4000 1.20", 3000);
    bench_.SetPackage({MakeImage("CDRW-4000 1.15", 2048, 9), image_});
    return drive;
  }
  bool Programmed(const sim::VirtualDrive& drive) const {
    return drive.program_count() == 1 &&
           std::vector<uint8_t>(drive.programmed().begin(),
                                drive.programmed().begin() +
                                    static_cast<long>(std::min(drive.programmed().size(), image_.size()))) ==
               image_;
  }
  int Index(const std::string& event) const { return bench_.log.IndexOf(event); }

  AppBench bench_;
  std::vector<uint8_t> image_;
};

TEST_F(UpdateAppTest, StartUpStepsInOrder) {
  OneMatchingDrive();
  EXPECT_TRUE(bench_.Run());

  EXPECT_EQ(bench_.log.events().front(), "controls.init");
  EXPECT_EQ(bench_.host.mutex_names, std::vector<std::string>{"ROREV"});
  EXPECT_EQ(bench_.aspi.load_calls(), 1);  // the transport started once
  EXPECT_EQ(bench_.app().m_nDrives, 1);
  EXPECT_EQ(bench_.app().m_strLogPath, "C:\\TOOLS\\FLASH.log");
  // No arguments: no log, no debug window; the dialog got an empty text.
  EXPECT_EQ(bench_.app().m_pLog, nullptr);
  EXPECT_FALSE(bench_.log.Contains("debug.start"));
  EXPECT_EQ(bench_.ui.selection_dialog.last_cmd_line, "");
  EXPECT_TRUE(bench_.memory_log_files.files.empty());
}

TEST_F(UpdateAppTest, SecondCopyEndsBeforeTheTransportStarts) {
  OneMatchingDrive();
  bench_.host.another_instance = true;
  EXPECT_FALSE(bench_.Run());
  EXPECT_EQ(bench_.aspi.load_calls(), 0);
  EXPECT_EQ(bench_.log.events(), std::vector<std::string>{"controls.init"});
}

TEST_F(UpdateAppTest, ParameterIncorrectEndsBeforeTheTransportStarts) {
  OneMatchingDrive();
  bench_.SetArguments({"/LOG", "FILES"});
  EXPECT_FALSE(bench_.Run());
  EXPECT_EQ(bench_.aspi.load_calls(), 0);
  EXPECT_TRUE(bench_.memory_log_files.files.empty());
}

// The package comes from the module's real path even when argument 0 names
// something else; argument 0 still names the log file.
TEST_F(UpdateAppTest, PackageReadThroughModulePathLogNamedByArgumentZero) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  std::shared_ptr<apptest::MemoryFileState> package = bench_.package;
  bench_.host.files.clear();
  bench_.host.module_path = "C:\\V1.2\\BIN\\odflash.exe";
  bench_.host.files[bench_.host.module_path] = package;
  bench_.host.arguments = {"C:\\V1.2\\BIN\\odflash", "/log", "file"};

  EXPECT_TRUE(bench_.Run());
  EXPECT_EQ(bench_.host.opened_paths, std::vector<std::string>{"C:\\V1.2\\BIN\\odflash.exe"});
  EXPECT_TRUE(Programmed(drive));
  ASSERT_EQ(bench_.memory_log_files.files.size(), 1u);
  // Argument 0's file name has no "." (the folder's does not count).
  EXPECT_EQ(bench_.memory_log_files.files[0].path, ".log");
  // The log object exists, but nothing writes to it.
  EXPECT_TRUE(bench_.memory_log_files.files[0].bytes.empty());
  ASSERT_NE(bench_.app().m_pLog, nullptr);
  EXPECT_TRUE(bench_.app().m_pLog->IsFileMode());
}

TEST_F(UpdateAppTest, CannotOpenNamesTheModulePath) {
  bench_.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
  bench_.host.module_path = "C:\\BIN\\odflash.exe";
  bench_.host.arguments = {"odflash"};
  EXPECT_FALSE(bench_.Run());
  ASSERT_EQ(bench_.ui.message_dialog.shown.size(), 1u);
  EXPECT_EQ(bench_.ui.message_dialog.shown[0].text, "\r\nCan't Open C:\\BIN\\odflash.exe ");
}

TEST_F(UpdateAppTest, LogFileThatCannotBeCreatedIsReportedOnceAndTheRunGoesOn) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  bench_.memory_log_files.fail = true;
  bench_.SetArguments({"/LOG", "FILE"});

  EXPECT_TRUE(bench_.Run());
  std::vector<std::string> boxes = bench_.ui.message_box.texts();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], "Can not open log file");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Can not open log file"), 1);
  EXPECT_TRUE(Programmed(drive));
}

TEST_F(UpdateAppTest, DebugWindowModeRunsTheUpdateOnTheMainThread) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  bench_.SetArguments({"/log", "scr"});

  EXPECT_TRUE(bench_.Run());
  EXPECT_TRUE(Programmed(drive));
  // The debug window existed before the transport started and the dialog
  // opened, and was gone before the result.
  EXPECT_LT(Index("debug.start"), Index("debug.ready"));
  EXPECT_LT(Index("debug.ready"), Index("selection.open"));
  EXPECT_LT(Index("debug.end"), Index("message.dialog"));
  // No progress window and no flash thread; the engine showed nothing.
  EXPECT_FALSE(bench_.log.Contains("progress.start"));
  EXPECT_EQ(bench_.host.threads_started, 0);
  EXPECT_TRUE(bench_.ui.progress_window.statuses().empty());
  EXPECT_EQ(bench_.app().m_strStatus, "");
  EXPECT_FALSE(bench_.ui.debug_window.running());
  ASSERT_NE(bench_.app().m_pLog, nullptr);
  EXPECT_FALSE(bench_.app().m_pLog->IsFileMode());
  EXPECT_EQ(bench_.kernel.events_open(), 0);
  EXPECT_EQ(bench_.ui.message_dialog.shown.back().text.rfind(kSuccessIntro, 0), 0u);
}

TEST_F(UpdateAppTest, DebugWindowLeftRunningByAnEarlyExitEndsWithTheApplication) {
  bench_.AddDrive(Identity("CDRW-TEST 16X", "CDRW-5000", "1.10"));
  bench_.SetPackage({MakeImage("CDRW-4000 1.20")});
  bench_.SetArguments({"/LOG", "SCR"});
  EXPECT_FALSE(bench_.Run());  // model mismatch
  EXPECT_TRUE(bench_.ui.debug_window.running());
  EXPECT_FALSE(bench_.log.Contains("debug.end"));

  bench_.DestroyApp();
  EXPECT_FALSE(bench_.ui.debug_window.running());
  EXPECT_TRUE(bench_.log.Contains("debug.end"));
}

TEST_F(UpdateAppTest, SecondArgumentScrWithoutLogRunsOnTheMainThreadWithoutWindows) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  bench_.SetArguments({"/vbl972", "Scr"});

  EXPECT_TRUE(bench_.Run());
  EXPECT_TRUE(Programmed(drive));
  EXPECT_FALSE(bench_.log.Contains("debug.start"));
  EXPECT_FALSE(bench_.log.Contains("progress.start"));
  EXPECT_EQ(bench_.host.threads_started, 0);
  EXPECT_EQ(bench_.app().m_pLog, nullptr);
  // The first argument reached the dialog upper-cased.
  EXPECT_EQ(bench_.ui.selection_dialog.last_cmd_line, "/VBL972");
  EXPECT_EQ(bench_.ui.message_box.texts(),
            std::vector<std::string>{
                "Are you sure to update firmware from\nCDRW-4000 1.10 to CDRW-4000 1.20"});
}

TEST_F(UpdateAppTest, FourKModeOnlyWhenTypedInLowerCase) {
  struct Case {
    const char* argument;
    uint8_t mode;
  };
  for (const Case& c : {Case{"/4k", 0x40}, Case{"/4K", 0x80}}) {
    AppBench bench;
    bench.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
    bench.SetPackage({MakeImage("CDRW-4000 1.20")});
    bench.SetArguments({c.argument});
    EXPECT_TRUE(bench.Run()) << c.argument;
    EXPECT_EQ(bench.drives[0].last_update_mode(), c.mode) << c.argument;
    EXPECT_EQ(bench.app().m_pLog, nullptr);
  }
}

TEST_F(UpdateAppTest, NormalModeHandsOverInOrderAndTearsDownBeforeTheResult) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  EXPECT_TRUE(bench_.Run());
  EXPECT_TRUE(Programmed(drive));

  EXPECT_LT(Index("selection.end 1"), Index("progress.start"));
  EXPECT_LT(Index("progress.start"), Index("progress.ready"));
  EXPECT_LT(Index("progress.ready"), Index("progress.end"));
  EXPECT_LT(Index("progress.end"), Index("progress.destroy"));
  EXPECT_LT(Index("progress.destroy"), Index("message.dialog"));
  EXPECT_EQ(bench_.host.threads_started, 1);
  EXPECT_EQ(bench_.ui.progress_window.range(), 120);

  // The engine wrote through the window only while it existed.
  EXPECT_FALSE(bench_.ui.progress_window.statuses().empty());
  EXPECT_EQ(bench_.ui.progress_window.bar_positions().back(), 120);
  EXPECT_EQ(bench_.ui.progress_window.changes_without_window(), 0);

  // Any blinking (the engine may end before the first phase): code 4
  // first, then alternating, always the text.
  std::vector<apptest::FakeProgressWindow::Warning> warnings = bench_.ui.progress_window.warnings();
  for (size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_EQ(warnings[i].color, i % 2 == 0 ? 4 : 3) << i;
    EXPECT_EQ(warnings[i].text,
              "WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF");
  }
  // Two waits without limit (main on the ready event, the flash thread on
  // the start event), both signalled; every event closed afterwards.
  int infinite_waits = 0;
  for (const sim::WaitRecord& wait : bench_.kernel.waits()) {
    if (wait.timeout_ms != kWaitInfinite) continue;
    ++infinite_waits;
    EXPECT_EQ(wait.result, WaitResult::kSignaled);
  }
  EXPECT_EQ(infinite_waits, 2);
  EXPECT_EQ(bench_.kernel.events_open(), 0);
  EXPECT_EQ(bench_.app().m_hStartEvent, nullptr);
  EXPECT_TRUE(bench_.app().m_bFlashDone.load());
}

// A thread or window that fails to start never stops the update: the drive
// is programmed and the success shown; only where the progress would have
// been shown differs.
struct StartFailureRow {
  const char* name;
  void (*fail)(AppBench&);
  bool progress_shown;      // the engine's status lines and bar reached the window
  bool progress_thread_ran; // and its thread was ended at the end
};

const StartFailureRow kStartFailures[] = {
    {"ProgressThread", [](AppBench& b) { b.ui.progress_window.FailThreadStart(); }, false, false},
    {"ProgressWindow", [](AppBench& b) { b.ui.progress_window.FailWindowCreation(); }, false, true},
    // The engine then runs on the main thread, with the window shown.
    {"FlashThread", [](AppBench& b) { b.host.fail_thread_start = true; }, true, true},
};

class StartFailure : public UpdateAppTest, public ::testing::WithParamInterface<StartFailureRow> {};

TEST_P(StartFailure, TheUpdateStillRunsToItsSuccess) {
  const StartFailureRow& row = GetParam();
  sim::VirtualDrive& drive = OneMatchingDrive();
  row.fail(bench_);
  EXPECT_TRUE(bench_.Run());
  EXPECT_TRUE(Programmed(drive));
  ASSERT_FALSE(bench_.ui.message_dialog.shown.empty());
  EXPECT_EQ(bench_.ui.message_dialog.shown.back().icon, 141u);
  EXPECT_EQ(bench_.ui.progress_window.statuses().empty(), !row.progress_shown);
  EXPECT_EQ(bench_.ui.progress_window.bar_positions().empty(), !row.progress_shown);
  EXPECT_EQ(bench_.log.Contains("progress.end"), row.progress_thread_ran);
  EXPECT_EQ(bench_.kernel.events_open(), 0);
}

INSTANTIATE_TEST_SUITE_P(CannotStart, StartFailure, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateAppTest, SuccessAnsweredWithRebootRestartsOnce) {
  OneMatchingDrive();
  bench_.ui.message_dialog.QueueAnswer(kIdOk);
  EXPECT_TRUE(bench_.Run());
  EXPECT_EQ(bench_.shutdown.calls, std::vector<std::string>{"ExitWindowsEx 2 0"});
}

TEST_F(UpdateAppTest, FailureAnsweredWithOkDoesNotRestart) {
  OneMatchingDrive();
  sim::Fault fault;
  fault.kind = sim::CommandKind::kUpdateOrder;
  fault.times = -1;
  bench_.drives[0].AddFault(fault);
  bench_.ui.message_dialog.QueueAnswer(kIdOk);
  EXPECT_TRUE(bench_.Run());
  EXPECT_EQ(bench_.ui.message_dialog.shown.back().icon, 140u);
  EXPECT_TRUE(bench_.shutdown.calls.empty());
}

TEST_F(UpdateAppTest, CancelSendsNothingButIdentification) {
  OneMatchingDrive();
  bench_.ui.selection_dialog.SetScript(nullptr);
  EXPECT_FALSE(bench_.Run());
  EXPECT_EQ(bench_.UpdateCommandsSent(), 0);
  EXPECT_FALSE(bench_.drives[0].trace().empty());  // INQUIRY and vendor block
}

// Several drives: the DOS-only rule is not applied at start-up, the dialog
// refuses the old drive and the user then updates the other one.
TEST_F(UpdateAppTest, SeveralDrivesTheDosOnlyOneIsRefusedInTheDialog) {
  bench_.AddDrive(Identity("OLD DRIVE", "K52R-T", "114Z"));
  sim::VirtualDrive& second = bench_.AddDrive(Identity("NEW DRIVE", "CDRW-4000", "1.10"));
  image_ = MakeImage("CDRW-4000 1.20", 2048, 3);
  bench_.SetPackage({MakeImage("K52R-T    115K"), image_});
  bench_.ui.selection_dialog.SetScript([](CUpdateDlg& dialog, apptest::FakeUpdateDlgView& view) {
    view.ClickYes(dialog);
    ASSERT_FALSE(view.ended());
    view.ChooseDrive(dialog, 1);
    view.ClickYes(dialog);
  });

  EXPECT_TRUE(bench_.Run());
  EXPECT_EQ(bench_.ui.message_box.texts(),
            (std::vector<std::string>{"This drive must be updated in DOS !!",
                                      "Are you sure to update firmware from\nVer 1.10 to Ver 1.20"}));
  EXPECT_EQ(bench_.drives[0].program_count(), 0);
  EXPECT_TRUE(Programmed(second));
  EXPECT_EQ(bench_.app().m_nCurDrive, 1);
}

class UpdateAppNtTest : public UpdateAppTest {
 protected:
  UpdateAppNtTest() : UpdateAppTest(Platform::kWindowsNt) {}
};

TEST_F(UpdateAppNtTest, SuccessOnNtRestartsWithTheShutdownPrivilege) {
  sim::VirtualDrive& drive = OneMatchingDrive();
  bench_.ui.message_dialog.QueueAnswer(kIdOk);
  EXPECT_TRUE(bench_.Run());
  EXPECT_TRUE(Programmed(drive));
  EXPECT_EQ(bench_.shutdown.calls,
            (std::vector<std::string>{"OpenProcessToken 40",
                                      "LookupPrivilegeValue SeShutdownPrivilege",
                                      "AdjustTokenPrivileges 19 2", "GetLastError",
                                      "InitiateSystemShutdown 0 force reboot",
                                      "AdjustTokenPrivileges 19 0", "GetLastError",
                                      "ExitWindowsEx 2 4294967295", "CloseToken"}));
}

}  // namespace
}  // namespace odflash
