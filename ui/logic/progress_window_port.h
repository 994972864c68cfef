// The progress window (template 131) and its thread, as the update sequence
// sees them. The Win32 side owns the window on a thread of its own; every
// change reaches that thread synchronously (sent window messages), so calls
// may come from the main thread (warning line) and the flash thread (status
// line, bar) at the same time. Tests use a fake window on a std::thread.
#pragma once

#include <functional>
#include <string>

namespace odflash {

// Colour codes of the warning line: 4 light red (on phase), 3 black on the
// black bar (off phase); any other code paints 190, 190, 255.
constexpr int kWarningColorOn = 4;
constexpr int kWarningColorOff = 3;

// Controls of template 131.
constexpr int kIdcWarningLine = 1004;
constexpr int kIdcStatusLine = 1040;
constexpr int kIdcProgressBar = 1033;

class ProgressWindowPort {
 public:
  virtual ~ProgressWindowPort() = default;

  // Main thread. Starts the progress thread, which creates the window
  // (modeless, centred, status "Ready to update. . .", bar range 0 to
  // `progress_range`), publishes its status line and bar, and then calls
  // `signal_ready` exactly once, also when creating the window failed; then
  // it serves the window until End. False when the thread could not be
  // started; `signal_ready` is then never called.
  virtual bool Start(int progress_range, std::function<void()> signal_ready) = 0;

  // Any thread. True when the status line and bar were published (from
  // just before signal_ready until End). The engine shows progress only then.
  virtual bool HasControls() = 0;

  // Any thread; each returns when the window's thread has taken the change.
  // Nothing happens when the window does not exist.
  virtual void SetStatusText(const std::string& text) = 0;   // control 1040
  virtual void SetBarPosition(int position) = 0;             // PBM_SETPOS on 1033
  // m_nColorCode: read when the warning line is painted next.
  virtual void SetColorCode(int code) = 0;
  // Window text of the warning line 1004; repaints it with the current code.
  virtual void SetWarningText(const std::string& text) = 0;

  // Main thread. Ends the progress thread in an orderly way: the window is
  // destroyed on its own thread, the thread leaves its message loop, and End
  // returns once the thread has ended. Nothing when it is not running.
  virtual void End() = 0;
  // Main thread. DestroyWindow on the progress window: nothing when the
  // window no longer exists or never existed.
  virtual void DestroyWindow() = 0;
};

}  // namespace odflash
