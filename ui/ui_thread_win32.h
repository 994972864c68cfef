// A user-interface thread: its own message queue and loop, serving the
// windows it creates in InitInstance. The main thread starts it and, when
// it is no longer needed, asks it to end and waits for it (Quit): the thread
// destroys its windows itself, leaves its loop and ends.
//
// The request goes to the thread's window, not to the thread: while the
// user holds the window's title bar or border the thread sits in the
// system's move or size loop, which dispatches window messages but drops
// thread messages (and may swallow the quit message that ends a loop). The
// wait has a limit; a thread that has not ended by then is terminated, so
// that the caller (the update sequence, before it shows the result) never
// waits for ever.
#pragma once

#include <windows.h>

#include <atomic>

#include "ui/win32_handles_win32.h"

namespace odflash {

class UiThread {
 public:
  UiThread() = default;
  // Waits for a thread that still runs. Derived classes call Quit in their
  // own destructor, while the thread can still call their OnQuitRequest.
  virtual ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // Starts the thread. False when it could not be started.
  bool Start();
  // Asks the thread to end and waits until it has ended, at most
  // kQuitWaitMs before it is terminated. Nothing when it was never started
  // or has ended already.
  void Quit();
  static constexpr DWORD kQuitWaitMs = 5000;
  bool Started() const { return static_cast<bool>(thread_); }

 protected:
  // On the new thread, with its message queue in place. TRUE runs the
  // message loop; FALSE ends the thread at once.
  virtual bool InitInstance() = 0;
  // On the thread, after its loop (or a failed InitInstance).
  virtual int ExitInstance() { return 0; }
  // On the thread, when Quit asks it to end: destroy its windows here.
  virtual void OnQuitRequest() {}

  // The modeless dialog whose keyboard interface (Tab, Enter, Esc) the loop
  // serves, and to which Quit posts its request; null for none. Called on
  // the thread, once the window exists.
  void SetLoopDialog(HWND dialog);

 private:
  static unsigned __stdcall ThreadMain(void* self);
  static LRESULT CALLBACK QuitRequestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  int Run();
  // On the thread: OnQuitRequest once, then the loop ends.
  void HandleQuitRequest();

  KernelHandle thread_;
  KernelHandle queue_ready_;  // set once the thread's queue exists
  DWORD thread_id_ = 0;
  std::atomic<HWND> loop_dialog_{nullptr};
  bool quit_handled_ = false;  // the thread's own
};

}  // namespace odflash
