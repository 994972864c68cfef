// The debug window (template 136) and its thread. CDebugDlg is a resizable
// tool window whose client area is one read-only rich edit; Esc does not
// close it and it has no close box. CMyThread owns it: it creates the
// window, binds the log object to the rich edit, tells the starter, and
// serves the window with its message loop until it is asked to end.
// DebugWindowWin32 is the port start-up and the update sequence drive.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ui/dialog_window_win32.h"
#include "ui/log_window_target_win32.h"
#include "ui/logic/debug_window_port.h"
#include "ui/ui_thread_win32.h"

namespace odflash {

class CDebugDlg : public DialogWindow {
 public:
  explicit CDebugDlg(HWND parent = nullptr);

  // The rich edit (1033); null until the window is initialised.
  HWND m_pEdit = nullptr;

  static const MessageMap kMessageMap;

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override {}
  void OnWindowGone() override { m_pEdit = nullptr; }
  const MessageMap* GetMessageMap() const override { return &kMessageMap; }

 private:
  LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);
  LRESULT OnSize(WPARAM wParam, LPARAM lParam);

  static const MessageEntry kEntries[];
};

// The debug window's user-interface thread.
class CMyThread : public UiThread {
 public:
  // `log` may be null. `on_started` runs on the new thread once the window
  // exists (or its creation failed) and the log object is bound.
  CMyThread(CDebugDlg& dialog, CLogFile* log, std::function<void()> on_started);
  ~CMyThread() override;

 protected:
  bool InitInstance() override;
  void OnQuitRequest() override;

 private:
  CDebugDlg& dialog_;
  CLogFile* log_;
  std::function<void()> on_started_;
  std::unique_ptr<RichEditLogTarget> target_;
};

class DebugWindowWin32 : public DebugWindowPort {
 public:
  DebugWindowWin32() = default;
  ~DebugWindowWin32() override;

  bool Start(CLogFile* log, std::function<void()> signal_started) override;
  void End() override;

  CDebugDlg& dialog() { return dialog_; }

 private:
  CDebugDlg dialog_;
  std::unique_ptr<CMyThread> thread_;
};

}  // namespace odflash
