// The progress window (template 131) and its thread. CProgressDlg is the
// captionless window: a warning line painted on a black bar in the colour
// its code names, the status line and the bar. CSCThread owns it: it
// creates the window, tells the starter that the status line and the bar
// exist, and serves the window with its message loop until it is asked to
// end. ProgressWindowWin32 is the port the update sequence drives; every
// change it makes from another thread reaches the window's thread as a sent
// message, which that thread serialises.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ui/dialog_window_win32.h"
#include "ui/logic/progress_window_port.h"
#include "ui/ui_thread_win32.h"
#include "ui/win32_handles_win32.h"

namespace odflash {

// Text colours of the warning line by colour code.
constexpr COLORREF kWarningOnColor = RGB(255, 120, 120);    // code 4
constexpr COLORREF kWarningOffColor = RGB(0, 0, 0);         // code 3: black on black
constexpr COLORREF kWarningOtherColor = RGB(190, 190, 255);  // every other code
COLORREF WarningTextColor(int color_code);

class CProgressDlg : public DialogWindow {
 public:
  CProgressDlg();

  // Sets the text of the warning line (1004), which repaints it in the
  // colour of m_nColorCode. Nothing when the window does not exist. Any
  // thread.
  void SetWarningText(std::string text);

  // Read when the warning line is painted; written by the main thread.
  std::atomic<int> m_nColorCode{0};
  // The status line (1040) and the bar (1033); null until the window is
  // initialised and after it is gone.
  std::atomic<HWND> m_pStatus{nullptr};
  std::atomic<HWND> m_pProgress{nullptr};
  // The bar's upper end, set before the window is created.
  int m_nProgressRange = 120;
  // The window, as the other threads see it: set when it is initialised,
  // null once it is gone.
  std::atomic<HWND> m_hWindow{nullptr};

  static const MessageMap kMessageMap;

 protected:
  BOOL OnInitDialog() override;
  void OnWindowGone() override;
  const MessageMap* GetMessageMap() const override { return &kMessageMap; }

 private:
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroySelf(WPARAM wParam, LPARAM lParam);

  GdiBrush m_brBack;
  static const MessageEntry kEntries[];
};

// The progress window's user-interface thread.
class CSCThread : public UiThread {
 public:
  // `on_ready` runs on the new thread once the window has been created (or
  // its creation failed) and `published` has been raised when it exists.
  CSCThread(CProgressDlg& dialog, std::atomic<bool>& published, std::function<void()> on_ready);
  ~CSCThread() override;

 protected:
  bool InitInstance() override;
  void OnQuitRequest() override;

 private:
  CProgressDlg& dialog_;
  std::atomic<bool>& published_;
  std::function<void()> on_ready_;
};

class ProgressWindowWin32 : public ProgressWindowPort {
 public:
  ProgressWindowWin32() = default;
  ~ProgressWindowWin32() override;

  bool Start(int progress_range, std::function<void()> signal_ready) override;
  bool HasControls() override;
  void SetStatusText(const std::string& text) override;
  void SetBarPosition(int position) override;
  void SetColorCode(int code) override;
  void SetWarningText(const std::string& text) override;
  void End() override;
  void DestroyWindow() override;

  // The window object (for the UI robot's gallery and the checks).
  CProgressDlg& dialog() { return dialog_; }

 private:
  CProgressDlg dialog_;
  std::atomic<bool> published_{false};
  std::unique_ptr<CSCThread> thread_;
};

}  // namespace odflash
