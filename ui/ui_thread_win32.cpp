#include "ui/ui_thread_win32.h"

#include <process.h>

namespace odflash {
namespace {

// The message with which Quit asks the thread to end: posted to its window
// when it has one, else to the thread.
constexpr UINT kMsgQuitRequest = WM_APP + 0x3A0;
// Window properties of a loop dialog: its thread object, and the window
// procedure that serves everything but the quit request.
constexpr char kThreadProperty[] = "odflash.uithread";
constexpr char kProcProperty[] = "odflash.uithread.proc";
// After a terminated thread: how long its end may take.
constexpr DWORD kTerminateWaitMs = 1000;

}  // namespace

UiThread::~UiThread() { Quit(); }

bool UiThread::Start() {
  if (thread_) return true;
  queue_ready_.Reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!queue_ready_) return false;
  unsigned id = 0;
  // _beginthreadex, not CreateThread: the thread uses the C run time.
  uintptr_t handle = ::_beginthreadex(nullptr, 0, &UiThread::ThreadMain, this, 0, &id);
  if (handle == 0) return false;
  thread_.Reset(reinterpret_cast<HANDLE>(handle));
  thread_id_ = id;
  return true;
}

void UiThread::Quit() {
  if (!thread_) return;
  // A thread message is only accepted once the thread has a queue; it has
  // one before it does anything else.
  HANDLE waits[2] = {queue_ready_.Get(), thread_.Get()};
  if (::WaitForMultipleObjects(2, waits, FALSE, kQuitWaitMs) == WAIT_OBJECT_0) {
    HWND window = loop_dialog_.load();
    if (window == nullptr || !::PostMessageA(window, kMsgQuitRequest, 0, 0)) {
      ::PostThreadMessageA(thread_id_, kMsgQuitRequest, 0, 0);
    }
  }
  if (::WaitForSingleObject(thread_.Get(), kQuitWaitMs) != WAIT_OBJECT_0) {
    // Stuck where no message reaches it: ended by force, as the last resort.
    ::TerminateThread(thread_.Get(), 1);
    ::WaitForSingleObject(thread_.Get(), kTerminateWaitMs);
  }
  thread_.Reset();
  thread_id_ = 0;
  loop_dialog_ = nullptr;
}

void UiThread::SetLoopDialog(HWND dialog) {
  loop_dialog_ = dialog;
  if (dialog == nullptr) return;
  ::SetPropA(dialog, kThreadProperty, this);
  LONG_PTR previous = ::SetWindowLongPtrA(dialog, GWLP_WNDPROC,
                                          reinterpret_cast<LONG_PTR>(&UiThread::QuitRequestProc));
  ::SetPropA(dialog, kProcProperty, reinterpret_cast<HANDLE>(previous));
}

LRESULT CALLBACK UiThread::QuitRequestProc(HWND hwnd, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  auto* self = static_cast<UiThread*>(::GetPropA(hwnd, kThreadProperty));
  auto previous = reinterpret_cast<WNDPROC>(::GetPropA(hwnd, kProcProperty));
  if (message == kMsgQuitRequest && self != nullptr) {
    self->HandleQuitRequest();
    return 0;
  }
  if (message == WM_NCDESTROY) {
    ::RemovePropA(hwnd, kThreadProperty);
    ::RemovePropA(hwnd, kProcProperty);
    if (self != nullptr) self->loop_dialog_ = nullptr;
  }
  if (previous == nullptr) return ::DefWindowProcA(hwnd, message, wParam, lParam);
  return ::CallWindowProcA(previous, hwnd, message, wParam, lParam);
}

void UiThread::HandleQuitRequest() {
  if (quit_handled_) return;
  quit_handled_ = true;
  OnQuitRequest();
  // Ends the loop the thread is in: a modal loop leaves on it (and on the
  // window's end), the thread's own loop on it or on quit_handled_.
  ::PostQuitMessage(0);
}

unsigned __stdcall UiThread::ThreadMain(void* self) {
  return static_cast<unsigned>(static_cast<UiThread*>(self)->Run());
}

int UiThread::Run() {
  MSG msg;
  ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
  ::SetEvent(queue_ready_.Get());

  if (InitInstance()) {
    // A modal loop that ran the request may have taken the quit message
    // with it: the flag ends this loop all the same.
    while (!quit_handled_ && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr && msg.message == kMsgQuitRequest) {
        HandleQuitRequest();
        continue;
      }
      HWND dialog = loop_dialog_.load();
      if (dialog != nullptr && ::IsWindow(dialog) && ::IsDialogMessageA(dialog, &msg)) {
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  return ExitInstance();
}

}  // namespace odflash
