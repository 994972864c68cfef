// The session guard on Win32: while it runs, a thread of its own keeps the
// system awake (SetThreadExecutionState, looked up at run time in the
// system's KERNEL32.DLL: Windows 95 and NT 4 lack it) and owns a hidden
// top-level window that answers WM_QUERYENDSESSION with "no". Nothing of it
// is seen while all goes well.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ui/logic/session_guard_port.h"
#include "ui/ui_thread_win32.h"

namespace odflash {

class SessionGuardThread : public UiThread {
 public:
  explicit SessionGuardThread(std::function<void()> on_refused);
  ~SessionGuardThread() override;

 protected:
  bool InitInstance() override;
  void OnQuitRequest() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::function<void()> on_refused_;
  HWND window_ = nullptr;
};

class SessionGuardWin32 : public SessionGuardPort {
 public:
  SessionGuardWin32() = default;
  ~SessionGuardWin32() override;

  void Begin(std::function<void()> on_refused) override;
  void End() override;

 private:
  std::unique_ptr<SessionGuardThread> thread_;
};

}  // namespace odflash
