/*
 * Builds the selection dialog's Win32 window around a CUpdateDlg: the message table routes window
 * messages to handlers that either paint and colour the window themselves or pass the event to the
 * logic object, which in turn drives the controls back through the UpdateDlgView methods at the
 * end of the file. The first window created in the process also registers the window class that
 * every such window then uses. SelectionDialogWin32 creates one window per showing and reduces its
 * result to IDOK or IDCANCEL.
 */
#include "ui/update_dlg_win32.h"

#include <cstring>

#include "res/resource_ids.h"
#include "ui/app_module_win32.h"

namespace odflash {
namespace {

// Set once the "ROREV" class has been registered in this process.
std::string g_registered_class;

}  // namespace

// Each entry binds one message, or one notification from one control, to a handler.
const MessageEntry CUpdateDlgWindow::kEntries[] = {
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnSysCommand>(WM_SYSCOMMAND),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnPaint>(WM_PAINT),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnQueryDragIcon>(WM_QUERYDRAGICON),
    OnCommand<CUpdateDlgWindow, &CUpdateDlgWindow::OnSelchangeDriveList>(CBN_SELCHANGE,
                                                                         IDC_DRIVE_LIST),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnCtlColor>(kMsgCtlColor),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnVScroll>(WM_VSCROLL),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnCreate>(WM_CREATE),
    OnMessage<CUpdateDlgWindow, &CUpdateDlgWindow::OnDestroy>(WM_DESTROY),
};
// Combines this table with DialogWindow's own message map.
const MessageMap CUpdateDlgWindow::kMessageMap =
    MakeMessageMap(&DialogWindow::kMessageMap, kEntries);

// The black brush is created once per window and returned by OnCtlColor for every value field, so
// it must outlive the window.
CUpdateDlgWindow::CUpdateDlgWindow(CUpdateDlg& logic, HWND parent)
    : DialogWindow(IDD_UPDATE_DIALOG, parent),
      logic_(logic),
      m_brBack(::CreateSolidBrush(kValueBackColor)),
      m_hIcon(LoadAppIcon(IDI_APPLICATION_ICON)) {}

// The base setup runs first, so the logic can fill the controls through this view before the icons
// are set.
BOOL CUpdateDlgWindow::OnInitDialog() {
  DialogWindow::OnInitDialog();
  logic_.OnInitDialog(*this);
  HWND hwnd = GetSafeHwnd();
  ::SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  return TRUE;
}

void CUpdateDlgWindow::OnOK() { logic_.OnOK(); }

void CUpdateDlgWindow::OnCancel() { logic_.OnCancel(); }

LRESULT CUpdateDlgWindow::OnCreate(WPARAM wParam, LPARAM lParam) {
  CREATESTRUCTA* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
  // The non-empty name marks the class as handled; because it is set even when RegisterClassA
  // fails, registration is tried only once per process.
  if (g_registered_class.empty()) {
    // The dialog's own class, renamed and given the application icon.
    WNDCLASSA window_class{};
    // When the template's class cannot be looked up, a plain dialog class is built instead: the
    // default dialog procedure, the extra bytes it needs and the arrow cursor.
    if (!::GetClassInfoA(AppInstance(), create->lpszClass, &window_class)) {
      window_class.lpfnWndProc = ::DefDlgProcA;
      window_class.cbWndExtra = DLGWINDOWEXTRA;
      window_class.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    }
    window_class.hInstance = AppInstance();
    window_class.lpszClassName = ODFLASH_WINDOW_CLASS_NAME;
    window_class.hIcon = LoadAppIcon(IDI_APPLICATION_ICON);
    ::RegisterClassA(&window_class);  // a failure costs nothing visible
    g_registered_class = ODFLASH_WINDOW_CLASS_NAME;
  }
  // The window itself keeps the class its template gave it.
  create->lpszClass = ODFLASH_WINDOW_CLASS_NAME;
  // A -1 from the default handling stays -1; any other result becomes 1.
  return Default(wParam, lParam) == -1 ? -1 : 1;
}

LRESULT CUpdateDlgWindow::OnSysCommand(WPARAM wParam, LPARAM lParam) {
  return Default(wParam, lParam);
}

LRESULT CUpdateDlgWindow::OnPaint(WPARAM wParam, LPARAM lParam) {
  HWND hwnd = GetSafeHwnd();
  // Only a minimised window is painted here; otherwise the default handling paints it.
  if (!::IsIconic(hwnd)) return Default(wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd, &paint);
  ::SendMessageA(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  int icon_width = ::GetSystemMetrics(SM_CXICON);
  int icon_height = ::GetSystemMetrics(SM_CYICON);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // The icon is centred, rounding up: a 37-pixel-wide client area and a 32-pixel icon give (37 -
  // 32 + 1) / 2 = 3.
  int x = (client.right - client.left - icon_width + 1) / 2;
  int y = (client.bottom - client.top - icon_height + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(hwnd, &paint);
  return 0;
}

LRESULT CUpdateDlgWindow::OnQueryDragIcon(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(m_hIcon);
}

LRESULT CUpdateDlgWindow::OnSelchangeDriveList(WPARAM, LPARAM) {
  logic_.OnSelchangeDriveList();
  return 0;
}

LRESULT CUpdateDlgWindow::OnCtlColor(WPARAM wParam, LPARAM lParam) {
  // The default brush is fetched first so that labels can change only their text colour and keep
  // the usual background.
  LRESULT brush = Default(wParam, lParam);
  HDC dc = reinterpret_cast<HDC>(wParam);
  switch (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) {
    // Value fields are drawn on the black brush this window owns.
    case IDC_DRIVE_LIST:
    case IDC_CURRENT_VERSION:
    case IDC_VENDOR:
      ::SetTextColor(dc, kDriveFieldTextColor);
      ::SetBkColor(dc, kValueBackColor);
      return reinterpret_cast<LRESULT>(m_brBack.Get());
    case IDC_NEW_VERSION:
      ::SetTextColor(dc, kNewVersionTextColor);
      ::SetBkColor(dc, kValueBackColor);
      return reinterpret_cast<LRESULT>(m_brBack.Get());
    case IDC_MODEL_LABEL:
    case IDC_VENDOR_LABEL:
      ::SetTextColor(dc, kLabelTextColor);
      return brush;
    case IDC_TO_LABEL:
    case IDC_QUESTION:
      ::SetTextColor(dc, kQuestionTextColor);
      return brush;
    default:
      return brush;
  }
}

LRESULT CUpdateDlgWindow::OnVScroll(WPARAM wParam, LPARAM lParam) {
  // Only the match scroll bar is reported to the logic, with its scroll code; the default handling
  // still runs for every scroll message.
  if (reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_MATCH_SCROLL)) {
    logic_.OnVScroll(LOWORD(wParam));
  }
  return Default(wParam, lParam);
}

LRESULT CUpdateDlgWindow::OnDestroy(WPARAM wParam, LPARAM lParam) {
  // The logic is told before the default handling destroys the window.
  logic_.OnDestroy();
  return Default(wParam, lParam);
}

void CUpdateDlgWindow::AddDriveListString(const std::string& text) {
  ::SendMessageA(GetDlgItem(IDC_DRIVE_LIST), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(text.c_str()));
}

void CUpdateDlgWindow::SetDriveListSel(int index) {
  ::SendMessageA(GetDlgItem(IDC_DRIVE_LIST), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CUpdateDlgWindow::GetDriveListSel() {
  // Gives CB_ERR (-1) when no entry is selected.
  return static_cast<int>(::SendMessageA(GetDlgItem(IDC_DRIVE_LIST), CB_GETCURSEL, 0, 0));
}

void CUpdateDlgWindow::SetControlText(int control_id, const std::string& text) {
  ::SetDlgItemTextA(GetSafeHwnd(), control_id, text.c_str());
}

void CUpdateDlgWindow::EnableControl(int control_id, bool enable) {
  ::EnableWindow(GetDlgItem(control_id), enable ? TRUE : FALSE);
}

void CUpdateDlgWindow::EndDialog(int result) { DialogWindow::EndDialog(result); }

int SelectionDialogWin32::DoModal(CUpdateDlg& dialog) {
  CUpdateDlgWindow window(dialog);
  // A window that could not be shown counts as a refusal.
  return window.DoModal() == IDOK ? IDOK : IDCANCEL;
}

}  // namespace odflash
