// A user-interface thread: its own message queue and loop, serving the
// windows it creates in InitInstance. The main thread starts it and, when
// it is no longer needed, asks it to end and waits for it (Quit): the thread
// destroys its windows itself, leaves its loop and ends. Nothing is ever
// terminated by force.
#pragma once

#include <windows.h>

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
  // Asks the thread to end and waits until it has ended. Nothing when it
  // was never started or has ended already.
  void Quit();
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
  // serves; null for none.
  void SetLoopDialog(HWND dialog) { loop_dialog_ = dialog; }

 private:
  static unsigned __stdcall ThreadMain(void* self);
  int Run();

  KernelHandle thread_;
  KernelHandle queue_ready_;  // set once the thread's queue exists
  DWORD thread_id_ = 0;
  HWND loop_dialog_ = nullptr;
};

}  // namespace odflash
