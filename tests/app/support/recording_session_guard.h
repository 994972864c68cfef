// The session guard for the application tests: records when it begins and
// ends (into the event log, as "guard.begin" and "guard.end"), runs a hook
// at each, and stands in for the system asking to end the session.
#pragma once

#include <functional>
#include <utility>

#include "tests/app/support/event_log.h"
#include "ui/logic/session_guard_port.h"

namespace odflash::apptest {

class RecordingSessionGuard : public SessionGuardPort {
 public:
  explicit RecordingSessionGuard(EventLog& log) : log_(log) {}

  void Begin(std::function<void()> on_refused) override {
    log_.Add("guard.begin");
    ++begins;
    on_refused_ = std::move(on_refused);
    if (at_begin) at_begin();
  }
  void End() override {
    log_.Add("guard.end");
    ++ends;
    if (at_end) at_end();
    on_refused_ = nullptr;
  }

  // The system asks to end the session: true when the guard refused it.
  bool RequestSessionEnd() {
    if (!on_refused_) return false;
    on_refused_();
    return true;
  }

  int begins = 0;
  int ends = 0;
  std::function<void()> at_begin;
  std::function<void()> at_end;

 private:
  EventLog& log_;
  std::function<void()> on_refused_;
};

}  // namespace odflash::apptest
