// Where the flash engine shows its progress: the status line and the bar of
// the progress window. The window's thread owns both controls; the binding
// hands each call to that thread synchronously. The engine is given a null
// sink when there is no progress window (the update runs on the main thread)
// and then shows nothing.
#pragma once

#include <string>

namespace odflash {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetStatusText(const std::string& text) = 0;
  // Position on the bar's scale (0 to FlashContext::m_nProgressRange).
  virtual void SetBarPosition(int position) = 0;
};

}  // namespace odflash
