// The safeguards of the time in which the drive is written and programs
// itself: the system is kept awake, and a session end (log off, shut down,
// restart by another program) is refused. Production: ui/session_guard_win32
// (a hidden window on a thread of its own, SetThreadExecutionState where the
// system has it); tests: a recording fake.
#pragma once

#include <functional>

namespace odflash {

class SessionGuardPort {
 public:
  virtual ~SessionGuardPort() = default;
  // Starts guarding. `on_refused` runs, on any thread, each time a session
  // end was refused.
  virtual void Begin(std::function<void()> on_refused) = 0;
  // Stops guarding; nothing when not started. After it returns
  // `on_refused` no longer runs.
  virtual void End() = 0;
};

}  // namespace odflash
