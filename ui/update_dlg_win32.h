// The selection dialog's window (template 102). Its decisions live in the
// portable CUpdateDlg; this class is the window around them: it forwards the
// list, scroll and button handlers, implements the view over its controls,
// and keeps the look: the application icon, the value fields' colours on
// their black brush, and the "ROREV" window class registered with the
// application icon when the first such window is created.
#pragma once

#include <windows.h>

#include <string>

#include "ui/dialog_window_win32.h"
#include "ui/logic/selection_dialog_port.h"
#include "ui/logic/update_dlg_logic.h"
#include "ui/logic/update_dlg_view.h"
#include "ui/win32_handles_win32.h"

namespace odflash {

// Colours of the selection dialog's controls.
constexpr COLORREF kDriveFieldTextColor = RGB(0, 200, 255);  // 1000, 1025, 1026
constexpr COLORREF kNewVersionTextColor = RGB(100, 250, 150);  // 1028
constexpr COLORREF kLabelTextColor = RGB(0, 0, 255);          // 1017, 1021
constexpr COLORREF kQuestionTextColor = RGB(250, 40, 10);     // 1018, 1019
constexpr COLORREF kValueBackColor = RGB(0, 0, 0);

class CUpdateDlgWindow : public DialogWindow, public UpdateDlgView {
 public:
  explicit CUpdateDlgWindow(CUpdateDlg& logic, HWND parent = nullptr);

  // UpdateDlgView
  void AddDriveListString(const std::string& text) override;
  void SetDriveListSel(int index) override;
  int GetDriveListSel() override;
  void SetControlText(int control_id, const std::string& text) override;
  void EnableControl(int control_id, bool enable) override;
  void EndDialog(int result) override;

  static const MessageMap kMessageMap;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override { return &kMessageMap; }

 private:
  LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
  LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnQueryDragIcon(WPARAM wParam, LPARAM lParam);
  LRESULT OnSelchangeDriveList(WPARAM wParam, LPARAM lParam);
  LRESULT OnCtlColor(WPARAM wParam, LPARAM lParam);
  LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

  CUpdateDlg& logic_;
  GdiBrush m_brBack;
  HICON m_hIcon;

  static const MessageEntry kEntries[];
};

// The selection dialog port: one window per showing, around the caller's
// CUpdateDlg.
class SelectionDialogWin32 : public SelectionDialogPort {
 public:
  int DoModal(CUpdateDlg& dialog) override;
};

}  // namespace odflash
