/*
 * Implements the scripted selection and message dialogs and the threaded progress and debug
 * windows, each writing its steps into the shared EventLog. The selection dialog drives the real
 * CUpdateDlg through an in-memory view. Each window starts a thread that signals readiness, then
 * waits on a condition variable until End sets quit_, after which End joins it. Observations are
 * read under the same mutex the window thread uses.
 */
#include "tests/app/support/scripted_ui.h"

namespace odflash::apptest {

int ScriptedSelectionDialog::DoModal(CUpdateDlg& dialog) {
  log_.Add("selection.open");
  last_cmd_line = dialog.m_strCmdLine;
  // A fresh view each time, so nothing carries over from an earlier DoModal.
  FakeUpdateDlgView view;
  dialog.OnInitDialog(view);
  if (script_) script_(dialog, view);
  // An end_result of 0 means the script never ended the dialog, so it is cancelled as with the
  // close box.
  if (!view.ended()) dialog.OnCancel();
  dialog.OnDestroy();
  // Copied after OnDestroy, so last_view shows the final state.
  last_view_ = view;
  log_.Add("selection.end " + std::to_string(view.end_result));
  return view.end_result;
}

int ScriptedMessageDialog::ShowMessageDialog(const std::string& text, int type, unsigned icon_id) {
  shown.push_back({text, type, icon_id});
  log_.Add("message.dialog");
  // An empty queue answers kIdCancel, so an unscripted dialog is cancelled.
  if (answers_.empty()) return kIdCancel;
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

bool FakeProgressWindow::Start(int progress_range, std::function<void()> signal_ready) {
  log_.Add("progress.start");
  // The start is logged before the failure check, so "progress.start" appears even when no thread
  // starts.
  if (fail_start_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  quit_ = false;
  range_ = progress_range;
  // Created while Start holds mutex_, so the thread's first lock waits until Start has set
  // running_, quit_ and range_.
  thread_ = std::thread([this, signal_ready] {
    {
      std::lock_guard<std::mutex> inner(mutex_);
      // With FailWindowCreation the thread still signals ready, but HasControls reports false and
      // every change counts as without a window.
      window_ = !fail_window_;
    }
    log_.Add("progress.ready");
    signal_ready();
    // The message loop, until End asks it to quit.
    std::unique_lock<std::mutex> inner(mutex_);
    quit_cv_.wait(inner, [this] { return quit_; });
    // Cleared by the thread itself, so changes arriving after End also count as without a window.
    window_ = false;  // destroyed on its own thread
  });
  return true;
}

bool FakeProgressWindow::HasControls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

void FakeProgressWindow::SetStatusText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) ++changes_without_window_;
  statuses_.push_back(text);
}

void FakeProgressWindow::SetBarPosition(int position) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) ++changes_without_window_;
  bars_.push_back(position);
}

void FakeProgressWindow::SetColorCode(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  color_ = code;
}

void FakeProgressWindow::SetWarningText(const std::string& text) {
  // The clock is read before the lock so the time stamp does not wait on the window thread.
  uint64_t now = kernel_.NowMs();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!window_) ++changes_without_window_;
  // Stamps the colour set last: SetColorCode(2) then SetWarningText("x") records {2, "x", now}.
  warnings_.push_back({color_, text, now});
}

void FakeProgressWindow::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ makes End idempotent, so the destructor's call after a test's own End does nothing.
    if (!running_) return;
    quit_ = true;
    running_ = false;
  }
  quit_cv_.notify_all();
  // Joining waits for the loop to leave, so "progress.end" follows the thread's end.
  thread_.join();
  log_.Add("progress.end");
}

// Only logs; the window's state is left to the thread.
void FakeProgressWindow::DestroyWindow() { log_.Add("progress.destroy"); }

std::vector<FakeProgressWindow::Warning> FakeProgressWindow::warnings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warnings_;
}

std::vector<std::string> FakeProgressWindow::statuses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::vector<int> FakeProgressWindow::bar_positions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bars_;
}

int FakeProgressWindow::range() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return range_;
}

int FakeProgressWindow::changes_without_window() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_without_window_;
}

bool FakeDebugWindow::Start(CLogFile* log, std::function<void()> signal_started) {
  log_.Add("debug.start");
  if (fail_start_) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  quit_ = false;
  thread_ = std::thread([this, log, signal_started] {
    // Bound before the start is signalled, so the main thread may write at
    // once.
    if (log != nullptr) log->AttachWindow(&rich_edit_, kRichEditClassName);
    log_.Add("debug.ready");
    signal_started();
    std::unique_lock<std::mutex> inner(mutex_);
    quit_cv_.wait(inner, [this] { return quit_; });
  });
  return true;
}

void FakeDebugWindow::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same idempotent guard as the progress window.
    if (!running_) return;
    quit_ = true;
    running_ = false;
  }
  quit_cv_.notify_all();
  thread_.join();
  log_.Add("debug.end");
}

bool FakeDebugWindow::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

ScriptedUi::ScriptedUi(EventLog& event_log, sim::FakeKernel& kernel)
    : log(event_log),
      message_dialog(event_log),
      selection_dialog(event_log),
      progress_window(event_log, kernel),
      debug_window(event_log),
      controls(event_log) {
  // Each plain message box text also goes into the event log as "message.box " followed by the
  // text.
  message_box.SetOnShow(
      [this](const std::string& text, unsigned) { log.Add("message.box " + text); });
}

UiPorts ScriptedUi::ports() {
  // The ports refer to members of this object, which must outlive the application that uses them.
  return UiPorts{controls, message_box, message_dialog, selection_dialog, progress_window,
                 debug_window};
}

}  // namespace odflash::apptest
