#include "ui/debug_dlg_win32.h"

#include <utility>

#include "res/resource_ids.h"

namespace odflash {

const MessageEntry CDebugDlg::kEntries[] = {
    OnMessage<CDebugDlg, &CDebugDlg::OnContextMenu>(WM_CONTEXTMENU),
    OnMessage<CDebugDlg, &CDebugDlg::OnSize>(WM_SIZE),
};
const MessageMap CDebugDlg::kMessageMap = MakeMessageMap(&DialogWindow::kMessageMap, kEntries);

CDebugDlg::CDebugDlg(HWND parent) : DialogWindow(IDD_DEBUG, parent) {}

BOOL CDebugDlg::OnInitDialog() {
  DialogWindow::OnInitDialog();
  m_pEdit = GetDlgItem(IDC_DEBUG_EDIT);
  ::BringWindowToTop(GetSafeHwnd());
  return TRUE;
}

LRESULT CDebugDlg::OnContextMenu(WPARAM wParam, LPARAM lParam) { return Default(wParam, lParam); }

LRESULT CDebugDlg::OnSize(WPARAM wParam, LPARAM lParam) {
  LRESULT result = Default(wParam, lParam);
  // Sizes that arrive while the window is being made find no edit yet.
  if (m_pEdit != nullptr) ::MoveWindow(m_pEdit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
  return result;
}

CMyThread::CMyThread(CDebugDlg& dialog, CLogFile* log, std::function<void()> on_started)
    : dialog_(dialog), log_(log), on_started_(std::move(on_started)) {}

CMyThread::~CMyThread() { Quit(); }

bool CMyThread::InitInstance() {
  // As with the progress window, the starter is told whatever the creation
  // gave; without a window the log object stays unbound and writes nowhere.
  if (dialog_.Create(nullptr)) SetLoopDialog(dialog_.GetSafeHwnd());
  if (log_ != nullptr && dialog_.m_pEdit != nullptr) {
    target_ = std::make_unique<RichEditLogTarget>(dialog_.m_pEdit);
    log_->AttachWindow(target_.get(), kRichEditClassName);
  }
  if (on_started_) on_started_();
  return true;
}

void CMyThread::OnQuitRequest() { dialog_.DestroyWindow(); }

DebugWindowWin32::~DebugWindowWin32() { End(); }

bool DebugWindowWin32::Start(CLogFile* log, std::function<void()> signal_started) {
  if (thread_) return false;
  thread_ = std::make_unique<CMyThread>(dialog_, log, std::move(signal_started));
  if (!thread_->Start()) {
    thread_.reset();
    return false;
  }
  return true;
}

void DebugWindowWin32::End() {
  if (!thread_) return;
  thread_->Quit();
  thread_.reset();
}

}  // namespace odflash
