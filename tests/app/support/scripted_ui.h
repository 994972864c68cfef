// A scripted user interface for the application object: every port of
// UiPorts, recording what it is asked to show into an EventLog and answering
// from scripts. The progress and debug windows run on threads of their own,
// as the Win32 ones do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/scripted_message_box.h"
#include "tests/app/support/event_log.h"
#include "ui/logic/ui_ports.h"

namespace odflash::apptest {

// The selection dialog's window in memory, with the user's actions.
class FakeUpdateDlgView : public UpdateDlgView {
 public:
  void AddDriveListString(const std::string& text) override { list.push_back(text); }
  void SetDriveListSel(int index) override {
    selection = index >= 0 && index < static_cast<int>(list.size()) ? index : kNoSelection;
  }
  int GetDriveListSel() override { return selection; }
  void SetControlText(int control_id, const std::string& text) override { texts[control_id] = text; }
  void EnableControl(int control_id, bool enable) override { enabled[control_id] = enable; }
  void EndDialog(int result) override { end_result = result; }

  std::string Text(int control_id) const {
    auto it = texts.find(control_id);
    return it == texts.end() ? std::string() : it->second;
  }
  bool IsEnabled(int control_id) const { return enabled.at(control_id); }
  bool ended() const { return end_result != 0; }

  // What a user can do; a disabled control does nothing.
  void ChooseDrive(CUpdateDlg& dialog, int entry) {
    SetDriveListSel(entry);
    dialog.OnSelchangeDriveList();
  }
  void ClickDown(CUpdateDlg& dialog) {
    if (IsEnabled(kIdcMatchScroll)) dialog.OnVScroll(kSbLineDown);
  }
  void ClickUp(CUpdateDlg& dialog) {
    if (IsEnabled(kIdcMatchScroll)) dialog.OnVScroll(kSbLineUp);
  }
  void ClickYes(CUpdateDlg& dialog) {
    if (IsEnabled(kIdcYes)) dialog.OnOK();
  }

  std::vector<std::string> list;
  int selection = kNoSelection;
  std::map<int, std::string> texts;
  // Template 102: "Yes" and the scroll bar start disabled.
  std::map<int, bool> enabled = {{kIdcYes, false}, {kIdcMatchScroll, false}};
  int end_result = 0;
};

class ScriptedSelectionDialog : public SelectionDialogPort {
 public:
  using Script = std::function<void(CUpdateDlg&, FakeUpdateDlgView&)>;
  explicit ScriptedSelectionDialog(EventLog& log) : log_(log) {}

  // Runs the script inside DoModal; a dialog the script leaves open is
  // closed as with the close box. Default: press "Yes".
  void SetScript(Script script) { script_ = std::move(script); }
  int DoModal(CUpdateDlg& dialog) override;

  // The view of the last DoModal, as it was when the dialog ended.
  const FakeUpdateDlgView& last_view() const { return last_view_; }
  std::string last_cmd_line;

 private:
  EventLog& log_;
  Script script_ = [](CUpdateDlg& dialog, FakeUpdateDlgView& view) { view.ClickYes(dialog); };
  FakeUpdateDlgView last_view_;
};

struct DialogMessage {
  std::string text;
  int type = 0;
  unsigned icon = 0;
};

class ScriptedMessageDialog : public MessageDialogPort {
 public:
  explicit ScriptedMessageDialog(EventLog& log) : log_(log) {}
  // Answers from the queue; kIdCancel when it is empty.
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  int ShowMessageDialog(const std::string& text, int type, unsigned icon_id) override;
  std::vector<DialogMessage> shown;

 private:
  EventLog& log_;
  std::deque<int> answers_;
};

class CountingControls : public ControlLibraryPort {
 public:
  explicit CountingControls(EventLog& log) : log_(log) {}
  void InitControls() override { log_.Add("controls.init"); }

 private:
  EventLog& log_;
};

// The progress window on its own thread. Each change is taken under a lock,
// as the window's thread would serialise sent messages.
class FakeProgressWindow : public ProgressWindowPort {
 public:
  FakeProgressWindow(EventLog& log, sim::FakeKernel& kernel) : log_(log), kernel_(kernel) {}
  ~FakeProgressWindow() override { End(); }

  bool Start(int progress_range, std::function<void()> signal_ready) override;
  bool HasControls() override;
  void SetStatusText(const std::string& text) override;
  void SetBarPosition(int position) override;
  void SetColorCode(int code) override;
  void SetWarningText(const std::string& text) override;
  void End() override;
  void DestroyWindow() override;

  // Set-up.
  void FailThreadStart() { fail_start_ = true; }
  void FailWindowCreation() { fail_window_ = true; }

  struct Warning {
    int color = 0;
    std::string text;
    uint64_t at_ms = 0;  // the fake clock when it was set
  };
  std::vector<Warning> warnings() const;
  std::vector<std::string> statuses() const;
  std::vector<int> bar_positions() const;
  int range() const;
  // Changes that arrived while no window existed.
  int changes_without_window() const;

 private:
  EventLog& log_;
  sim::FakeKernel& kernel_;
  mutable std::mutex mutex_;
  std::condition_variable quit_cv_;
  std::thread thread_;
  bool running_ = false;
  bool quit_ = false;
  bool window_ = false;
  bool fail_start_ = false;
  bool fail_window_ = false;
  int range_ = 0;
  int color_ = 0;
  std::vector<Warning> warnings_;
  std::vector<std::string> statuses_;
  std::vector<int> bars_;
  int changes_without_window_ = 0;
};

// The debug window on its own thread, with a rich edit that records what
// the log object writes.
class FakeDebugWindow : public DebugWindowPort {
 public:
  explicit FakeDebugWindow(EventLog& log) : log_(log) {}
  ~FakeDebugWindow() override { End(); }

  bool Start(CLogFile* log, std::function<void()> signal_started) override;
  void End() override;
  void FailThreadStart() { fail_start_ = true; }
  bool running() const;

 private:
  class RichEdit : public LogWindowTarget {
   public:
    void AddString(const char*) override {}
    void SetSel(int, int) override {}
    void ReplaceSel(const char* text) override { text_ += text; }
    std::string text_;
  };

  EventLog& log_;
  mutable std::mutex mutex_;
  std::condition_variable quit_cv_;
  std::thread thread_;
  bool running_ = false;
  bool quit_ = false;
  bool fail_start_ = false;
  RichEdit rich_edit_;
};

// Every UI port, wired to one event log. The plain message box is the
// sim's scripted one; its texts go into the event log as well.
struct ScriptedUi {
  ScriptedUi(EventLog& log, sim::FakeKernel& kernel);
  UiPorts ports();

  EventLog& log;
  sim::ScriptedMessageBox message_box;
  ScriptedMessageDialog message_dialog;
  ScriptedSelectionDialog selection_dialog;
  FakeProgressWindow progress_window;
  FakeDebugWindow debug_window;
  CountingControls controls;
};

}  // namespace odflash::apptest
