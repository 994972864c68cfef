#include "ui/dialog_window_win32.h"

#include <cstring>

#include "ui/app_module_win32.h"

namespace odflash {
namespace {

// The window property that links a dialog window to its object.
constexpr char kObjectProperty[] = "odflash.dialog";

// The system's dialog class, as atom and as name.
constexpr ATOM kDialogClassAtom = 0x8002;
constexpr char kDialogClassName[] = "#32770";

// The object whose window the calling thread is about to create, and the
// hook that catches that creation.
thread_local DialogWindow* t_creating = nullptr;
thread_local HHOOK t_hook = nullptr;

bool IsDialogClass(LPCSTR class_name) {
  if (IS_INTRESOURCE(class_name)) {
    return LOWORD(reinterpret_cast<ULONG_PTR>(class_name)) == kDialogClassAtom;
  }
  return std::strcmp(class_name, kDialogClassName) == 0;
}

bool IsCtlColorMessage(UINT message) {
  return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// Messages whose result a dialog procedure returns directly instead of
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
  return IsCtlColorMessage(message) || message == WM_INITDIALOG || message == WM_QUERYDRAGICON ||
         message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM;
}

}  // namespace

const MessageMap DialogWindow::kMessageMap{nullptr, nullptr, 0};

// Installs a thread-local CBT hook for one dialog creation; the hook
// attaches the object to the dialog window the moment the system has made
// it, before WM_CREATE, and then removes itself. Scopes nest (a dialog may
// open another from a handler).
class DialogWindow::CreationScope {
 public:
  explicit CreationScope(DialogWindow& dialog) : saved_(t_creating), saved_hook_(t_hook) {
    t_creating = &dialog;
    t_hook = ::SetWindowsHookExA(WH_CBT, &DialogWindow::CreationHook, nullptr,
                                 ::GetCurrentThreadId());
  }
  ~CreationScope() {
    if (t_hook != nullptr) ::UnhookWindowsHookEx(t_hook);
    t_hook = saved_hook_;
    t_creating = saved_;
  }
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;

 private:
  DialogWindow* saved_;
  HHOOK saved_hook_;
};

DialogWindow::DialogWindow(UINT template_id, HWND parent)
    : template_id_(template_id), parent_(parent) {}

DialogWindow::~DialogWindow() {
  if (hwnd_ != nullptr) {
    HWND hwnd = hwnd_;
    Detach();
    ::DestroyWindow(hwnd);
  }
}

INT_PTR DialogWindow::DoModal() {
  modal_ = true;
  INT_PTR result;
  {
    CreationScope scope(*this);
    result = ::DialogBoxParamA(AppInstance(), MAKEINTRESOURCEA(template_id_), parent_,
                               &DialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  }
  modal_ = false;
  return result;
}

bool DialogWindow::Create(HWND parent) {
  if (hwnd_ != nullptr) return true;
  if (parent != nullptr) parent_ = parent;
  modal_ = false;
  CreationScope scope(*this);
  HWND hwnd = ::CreateDialogParamA(AppInstance(), MAKEINTRESOURCEA(template_id_), parent_,
                                   &DialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  return hwnd != nullptr;
}

void DialogWindow::EndDialog(INT_PTR result) {
  if (hwnd_ != nullptr) ::EndDialog(hwnd_, result);
}

void DialogWindow::DestroyWindow() {
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

HWND DialogWindow::GetDlgItem(int control_id) const {
  return hwnd_ != nullptr ? ::GetDlgItem(hwnd_, control_id) : nullptr;
}

void DialogWindow::OnOK() {
  if (modal_) EndDialog(IDOK);
}

void DialogWindow::OnCancel() {
  if (modal_) EndDialog(IDCANCEL);
}

LRESULT DialogWindow::Default(WPARAM wParam, LPARAM lParam) {
  // While the window is being created, the system's processing is the
  // class procedure the hook replaced; afterwards the dialog manager's own
  // default processing is DefWindowProc for every message the tables map.
  if (class_proc_ != nullptr) {
    return ::CallWindowProcA(class_proc_, hwnd_, current_message_, wParam, lParam);
  }
  return ::DefWindowProcA(hwnd_, current_message_, wParam, lParam);
}

DialogWindow* DialogWindow::FromHandle(HWND hwnd) {
  return static_cast<DialogWindow*>(::GetPropA(hwnd, kObjectProperty));
}

void DialogWindow::Attach(HWND hwnd) {
  hwnd_ = hwnd;
  ::SetPropA(hwnd, kObjectProperty, this);
}

void DialogWindow::Detach() {
  if (hwnd_ != nullptr) ::RemovePropA(hwnd_, kObjectProperty);
  hwnd_ = nullptr;
}

LRESULT CALLBACK DialogWindow::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  LRESULT next = ::CallNextHookEx(t_hook, code, wParam, lParam);
  if (code == HCBT_CREATEWND && t_creating != nullptr) {
    const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
    // Only the dialog window itself; its controls (and any helper window
    // the system makes first) pass by.
    if (create->lpcs != nullptr && IsDialogClass(create->lpcs->lpszClass)) {
      HWND hwnd = reinterpret_cast<HWND>(wParam);
      DialogWindow* dialog = t_creating;
      t_creating = nullptr;
      dialog->Attach(hwnd);
      dialog->class_proc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
          hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogWindow::CreationProc)));
      // The hook has done its work; the rest of a modal dialog's life (and
      // the windows it creates) does not go through it.
      ::UnhookWindowsHookEx(t_hook);
      t_hook = nullptr;
    }
  }
  return next;
}

LRESULT CALLBACK DialogWindow::CreationProc(HWND hwnd, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  DialogWindow* dialog = FromHandle(hwnd);
  if (dialog == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  WNDPROC class_proc = dialog->class_proc_;
  if (message != WM_CREATE) return ::CallWindowProcA(class_proc, hwnd, message, wParam, lParam);

  LRESULT result;
  const MessageEntry* entry = dialog->FindEntry(WM_CREATE, wParam);
  if (entry != nullptr) {
    result = dialog->Invoke(*entry, WM_CREATE, wParam, lParam);
  } else {
    result = ::CallWindowProcA(class_proc, hwnd, message, wParam, lParam);
  }
  // Creation is done: the class procedure serves the window from now on.
  ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(class_proc));
  dialog->class_proc_ = nullptr;
  return result;
}

const MessageEntry* DialogWindow::FindEntry(UINT key, WPARAM wParam) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (size_t i = 0; i < map->count; ++i) {
      const MessageEntry& entry = map->entries[i];
      if (entry.message != key) continue;
      if (key == WM_COMMAND &&
          (entry.notify_code != HIWORD(wParam) || entry.control_id != LOWORD(wParam))) {
        continue;
      }
      return &entry;
    }
  }
  return nullptr;
}

LRESULT DialogWindow::Invoke(const MessageEntry& entry, UINT message, WPARAM wParam,
                             LPARAM lParam) {
  UINT saved = current_message_;
  current_message_ = message;
  LRESULT result = entry.handler(*this, wParam, lParam);
  current_message_ = saved;
  return result;
}

INT_PTR CALLBACK DialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  DialogWindow* dialog = FromHandle(hwnd);
  if (message == WM_INITDIALOG) {
    if (dialog == nullptr) {
      // The hook did not see the creation (it could not be installed).
      dialog = reinterpret_cast<DialogWindow*>(lParam);
      dialog->Attach(hwnd);
    }
    return dialog->OnInitDialog();
  }
  if (dialog == nullptr) return FALSE;
  if (message == WM_NCDESTROY) {
    dialog->Detach();
    dialog->OnWindowGone();
    return FALSE;
  }
  return dialog->Dispatch(message, wParam, lParam);
}

INT_PTR DialogWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_CREATE was served by the creation procedure.
  if (message == WM_CREATE) return FALSE;

  UINT key = IsCtlColorMessage(message) ? kMsgCtlColor : message;
  const MessageEntry* entry = FindEntry(key, wParam);
  if (entry == nullptr) {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
    }
    return FALSE;  // the dialog manager's default processing
  }

  LRESULT result = Invoke(*entry, message, wParam, lParam);
  if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
  if (hwnd_ != nullptr) ::SetWindowLongPtrA(hwnd_, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace odflash
