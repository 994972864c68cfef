// The message dialog (template 135): the text that ends a run, with a
// caption and text colour chosen by its type and the window icon by its icon
// id. The success icon (141) turns it into the restart question: the hidden
// CANCEL button appears, both buttons are widened across the bottom and
// read "NO, I will restart my computer later." and "YES, Reboot now.".
#pragma once

#include <windows.h>

#include <string>

#include "ui/dialog_window_win32.h"
#include "ui/logic/message_dialog_port.h"

namespace odflash {

// Captions by type; any type other than 2 is a finish message.
constexpr char kFinishCaption[] = "FINISH  UPDATE";
constexpr char kErrorCaption[] = "ERROR";
constexpr char kRebootNowText[] = "YES, Reboot now.";
constexpr char kRebootLaterText[] = "NO, I will restart my computer later.";

// Text colours of control 1015 by type.
constexpr COLORREF kFinishTextColor = RGB(190, 190, 255);
constexpr COLORREF kErrorTextColor = RGB(255, 170, 170);

// The restart layout, in pixels of the client area: CANCEL starts this far
// from the left edge, OK ends this far from the right edge, and both grow
// by the shift towards each other's former places.
constexpr int kRestartEdgeMargin = 10;
constexpr int kRestartButtonShift = 90;

class CMessageDlg : public DialogWindow {
 public:
  explicit CMessageDlg(HWND parent = nullptr);

  std::string m_strMessage;
  int m_nType = 0;
  unsigned m_nIconID = 0;

  static const MessageMap kMessageMap;

 protected:
  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override { return &kMessageMap; }

 private:
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  void ApplyRestartLayout();

  static const MessageEntry kEntries[];
};

// The message dialog port: the one dialog object of the run, filled and
// shown for each message.
class MessageDialogWin32 : public MessageDialogPort {
 public:
  int ShowMessageDialog(const std::string& text, int type, unsigned icon_id) override;

 private:
  CMessageDlg dialog_;
};

}  // namespace odflash
