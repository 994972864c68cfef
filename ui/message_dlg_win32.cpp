/*
 * Shows the end-of-run message dialog. ShowMessageDialog stores the text, type and icon id in the
 * single CMessageDlg and runs it modally. OnInitDialog then reads those fields to set the caption,
 * the text and the window icons, and switches to the restart layout for the success icon.
 * OnCtlColor colours the message text by the same type.
 */
#include "ui/message_dlg_win32.h"

#include "res/resource_ids.h"
#include "ui/app_module_win32.h"

namespace odflash {
namespace {

// A child window's rectangle in its parent's client coordinates.
RECT ChildRect(HWND parent, HWND child) {
  RECT rect{};
  ::GetWindowRect(child, &rect);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void MoveToRect(HWND window, const RECT& rect) {
  ::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

}  // namespace

const MessageEntry CMessageDlg::kEntries[] = {
    OnMessage<CMessageDlg, &CMessageDlg::OnCtlColor>(kMsgCtlColor),
};
const MessageMap CMessageDlg::kMessageMap = MakeMessageMap(&DialogWindow::kMessageMap, kEntries);

CMessageDlg::CMessageDlg(HWND parent) : DialogWindow(IDD_MESSAGE, parent) {}

BOOL CMessageDlg::OnInitDialog() {
  DialogWindow::OnInitDialog();
  HWND hwnd = GetSafeHwnd();
  ::SetWindowTextA(hwnd, m_nType == kMessageTypeError ? kErrorCaption : kFinishCaption);
  // Runs before the message text is set and only for the success icon; other icons keep the
  // template's single button.
  if (m_nIconID == IDI_SUCCESS_ICON) ApplyRestartLayout();
  ::SetDlgItemTextA(hwnd, IDC_MESSAGE_TEXT, m_strMessage.c_str());
  // The same icon serves as both the big and the small window icon.
  HICON icon = LoadAppIcon(m_nIconID);
  ::SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ::SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  return TRUE;
}

void CMessageDlg::ApplyRestartLayout() {
  HWND hwnd = GetSafeHwnd();
  HWND cancel = GetDlgItem(IDCANCEL);
  HWND ok = GetDlgItem(IDOK);
  ::ShowWindow(cancel, SW_SHOW);

  RECT client{};
  ::GetClientRect(hwnd, &client);
  RECT cancel_rect = ChildRect(hwnd, cancel);
  RECT ok_rect = ChildRect(hwnd, ok);
  // For example, with a client width of 400, CANCEL at 100–190 becomes 10–100 and OK at 210–300
  // becomes 120–390.
  cancel_rect.left = kRestartEdgeMargin;
  cancel_rect.right -= kRestartButtonShift;
  ok_rect.left -= kRestartButtonShift;
  ok_rect.right = client.right - kRestartEdgeMargin;
  MoveToRect(cancel, cancel_rect);
  MoveToRect(ok, ok_rect);

  ::SetWindowTextA(cancel, kRebootLaterText);
  ::SetWindowTextA(ok, kRebootNowText);
}

LRESULT CMessageDlg::OnCtlColor(WPARAM wParam, LPARAM lParam) {
  // The default brush still paints the background; only the message control's text colour is
  // changed.
  LRESULT brush = Default(wParam, lParam);
  if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_MESSAGE_TEXT) {
    ::SetTextColor(reinterpret_cast<HDC>(wParam),
                   m_nType == kMessageTypeError ? kErrorTextColor : kFinishTextColor);
  }
  return brush;
}

int MessageDialogWin32::ShowMessageDialog(const std::string& text, int type, unsigned icon_id) {
  // OnInitDialog reads these fields, so they must be set before DoModal; each call overwrites the
  // previous message.
  dialog_.m_strMessage = text;
  dialog_.m_nType = type;
  dialog_.m_nIconID = icon_id;
  // A dialog that could not be shown answers like its close box: no restart.
  return dialog_.DoModal() == IDOK ? IDOK : IDCANCEL;
}

}  // namespace odflash
