/*
 * Runs the progress window on a thread of its own. ProgressWindowWin32::Start creates a CSCThread,
 * whose InitInstance creates CProgressDlg on that thread, hooks it as the loop dialog, and raises
 * published_ when the status line and the bar exist. Only after that does it call the starter's
 * callback. Other threads then work through atomic handles and colour code that OnInitDialog sets
 * and OnWindowGone clears, so late calls find null and do nothing. End quits the thread, and
 * DestroyWindow routes destruction to the window's own thread.
 */
#include "ui/progress_dlg_win32.h"

#include <commctrl.h>

#include <utility>

#include "res/resource_ids.h"

namespace odflash {
namespace {

// Sent to the progress window by another thread: destroy yourself (only
// the owning thread may destroy a window).
constexpr UINT kMsgDestroySelf = WM_APP + 0x3A1;

}  // namespace

// Code 3 draws black text on the black bar, which hides the warning while keeping its text.
COLORREF WarningTextColor(int color_code) {
  switch (color_code) {
    case kWarningColorOff:
      return kWarningOffColor;
    case kWarningColorOn:
      return kWarningOnColor;
    default:
      return kWarningOtherColor;
  }
}

const MessageEntry CProgressDlg::kEntries[] = {
    OnMessage<CProgressDlg, &CProgressDlg::OnCtlColor>(kMsgCtlColor),
    OnMessage<CProgressDlg, &CProgressDlg::OnPaint>(WM_PAINT),
    OnMessage<CProgressDlg, &CProgressDlg::OnDestroySelf>(kMsgDestroySelf),
};
const MessageMap CProgressDlg::kMessageMap = MakeMessageMap(&DialogWindow::kMessageMap, kEntries);

CProgressDlg::CProgressDlg()
    : DialogWindow(IDD_PROGRESS), m_brBack(::CreateSolidBrush(RGB(0, 0, 0))) {}

BOOL CProgressDlg::OnInitDialog() {
  DialogWindow::OnInitDialog();
  m_hWindow = GetSafeHwnd();
  m_pStatus = GetDlgItem(IDC_STATUS_LINE);
  m_pProgress = GetDlgItem(IDC_PROGRESS_BAR);
  ::SendMessageA(m_pProgress, PBM_SETRANGE, 0, MAKELPARAM(0, m_nProgressRange & 0xFFFF));
  return TRUE;
}

void CProgressDlg::OnWindowGone() {
  // Clearing these turns later status, bar and warning calls from other threads into no-ops.
  m_hWindow = nullptr;
  m_pStatus = nullptr;
  m_pProgress = nullptr;
}

void CProgressDlg::SetWarningText(std::string text) {
  HWND hwnd = m_hWindow.load();
  if (hwnd == nullptr) return;
  ::SetDlgItemTextA(hwnd, IDC_WARNING_LINE, text.c_str());
}

LRESULT CProgressDlg::OnCtlColor(WPARAM wParam, LPARAM lParam) {
  LRESULT brush = Default(wParam, lParam);
  // All other controls keep the default colours and brush.
  if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != IDC_WARNING_LINE) return brush;
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SetBkColor(dc, RGB(0, 0, 0));
  ::SetTextColor(dc, WarningTextColor(m_nColorCode.load()));
  // The returned black brush fills the warning control's background, and SetBkColor matches the
  // area behind the glyphs.
  return reinterpret_cast<LRESULT>(m_brBack.Get());
}

LRESULT CProgressDlg::OnPaint(WPARAM, LPARAM) {
  // The controls paint themselves; the window validates its own area.
  PAINTSTRUCT paint;
  ::BeginPaint(GetSafeHwnd(), &paint);
  ::EndPaint(GetSafeHwnd(), &paint);
  return 0;
}

LRESULT CProgressDlg::OnDestroySelf(WPARAM, LPARAM) {
  DestroyWindow();
  return 0;
}

CSCThread::CSCThread(CProgressDlg& dialog, std::atomic<bool>& published,
                     std::function<void()> on_ready)
    : dialog_(dialog), published_(published), on_ready_(std::move(on_ready)) {}

CSCThread::~CSCThread() { Quit(); }

bool CSCThread::InitInstance() {
  // The result of the creation is not examined: the starter is told in any
  // case, and without a window the engine simply shows nothing.
  if (dialog_.Create(nullptr)) {
    SetLoopDialog(dialog_.GetSafeHwnd());
    // Both handles are set by OnInitDialog during Create, so published_ is true only when the
    // window was fully initialised.
    published_ = dialog_.m_pStatus.load() != nullptr && dialog_.m_pProgress.load() != nullptr;
  }
  // Runs after published_ is stored, so a starter that waits for this signal reads the final
  // HasControls value.
  if (on_ready_) on_ready_();
  return true;
}

void CSCThread::OnQuitRequest() {
  // Lowered before the window goes, so HasControls turns false as soon as ending starts.
  published_ = false;
  dialog_.DestroyWindow();
}

ProgressWindowWin32::~ProgressWindowWin32() { End(); }

bool ProgressWindowWin32::Start(int progress_range, std::function<void()> signal_ready) {
  // A second Start while a thread exists is refused and leaves the running window untouched.
  if (thread_) return false;
  dialog_.m_nProgressRange = progress_range;
  thread_ = std::make_unique<CSCThread>(dialog_, published_, std::move(signal_ready));
  if (!thread_->Start()) {
    // Dropping the failed thread lets a later Start try again and makes End a no-op.
    thread_.reset();
    return false;
  }
  return true;
}

bool ProgressWindowWin32::HasControls() { return published_.load(); }

void ProgressWindowWin32::SetStatusText(const std::string& text) {
  // The handle is loaded once, so the null check and the call use the same value even if the
  // window goes meanwhile.
  if (HWND status = dialog_.m_pStatus.load()) ::SetWindowTextA(status, text.c_str());
}

void ProgressWindowWin32::SetBarPosition(int position) {
  if (HWND bar = dialog_.m_pProgress.load()) ::SendMessageA(bar, PBM_SETPOS, position, 0);
}

// Read only at the next paint of the warning line, so it takes effect when SetWarningText next
// repaints it.
void ProgressWindowWin32::SetColorCode(int code) { dialog_.m_nColorCode = code; }

void ProgressWindowWin32::SetWarningText(const std::string& text) { dialog_.SetWarningText(text); }

void ProgressWindowWin32::End() {
  if (!thread_) return;
  // Quit makes the progress thread run OnQuitRequest, which destroys the window there before the
  // thread object is freed.
  thread_->Quit();
  thread_.reset();
}

void ProgressWindowWin32::DestroyWindow() {
  HWND hwnd = dialog_.m_hWindow.load();
  if (hwnd == nullptr) return;
  // The window belongs to the progress thread; only that thread may
  // destroy it.
  if (::GetWindowThreadProcessId(hwnd, nullptr) == ::GetCurrentThreadId()) {
    dialog_.DestroyWindow();
  } else {
    ::SendMessageA(hwnd, kMsgDestroySelf, 0, 0);
  }
}

}  // namespace odflash
