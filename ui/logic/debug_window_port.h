// The debug window (template 136, one read-only rich edit) and its thread,
// as start-up and the update sequence see them. The Win32 side owns the
// window on a thread of its own; tests use a fake on a std::thread.
#pragma once

#include <functional>

#include "ui/logic/log_file.h"

namespace odflash {

class DebugWindowPort {
 public:
  virtual ~DebugWindowPort() = default;

  // Main thread. Starts the debug window's thread, which creates the window
  // (modeless, top-left, "Debug Window"), binds `log` (when not null) to its
  // rich edit with log->AttachWindow(target, kRichEditClassName), and then
  // calls `signal_started` exactly once, also when creating the window
  // failed; then it serves the window until End. False when the thread could
  // not be started; `signal_started` is then never called.
  virtual bool Start(CLogFile* log, std::function<void()> signal_started) = 0;

  // Main thread. Ends the thread in an orderly way: the window is destroyed
  // on its own thread, the thread leaves its message loop, and End returns
  // once it has ended. Nothing when it is not running. The caller detaches
  // the log object afterwards.
  virtual void End() = 0;
};

}  // namespace odflash
