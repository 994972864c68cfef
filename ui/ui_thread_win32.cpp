#include "ui/ui_thread_win32.h"

#include <process.h>

namespace odflash {
namespace {

// The thread message with which Quit asks the loop to end.
constexpr UINT kMsgQuitRequest = WM_APP + 0x3A0;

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
  if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
    ::PostThreadMessageA(thread_id_, kMsgQuitRequest, 0, 0);
  }
  ::WaitForSingleObject(thread_.Get(), INFINITE);
  thread_.Reset();
  thread_id_ = 0;
}

unsigned __stdcall UiThread::ThreadMain(void* self) {
  return static_cast<unsigned>(static_cast<UiThread*>(self)->Run());
}

int UiThread::Run() {
  MSG msg;
  ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the queue
  ::SetEvent(queue_ready_.Get());

  if (InitInstance()) {
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr && msg.message == kMsgQuitRequest) {
        OnQuitRequest();
        ::PostQuitMessage(0);
        continue;
      }
      if (loop_dialog_ != nullptr && ::IsWindow(loop_dialog_) &&
          ::IsDialogMessageA(loop_dialog_, &msg)) {
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  return ExitInstance();
}

}  // namespace odflash
