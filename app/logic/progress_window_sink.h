// The flash engine's progress sink bound to the progress window: status
// lines and bar positions go to the window's thread through the port.
#pragma once

#include <string>

#include "flash/progress_sink.h"
#include "ui/logic/progress_window_port.h"

namespace odflash {

class ProgressWindowSink : public ProgressSink {
 public:
  explicit ProgressWindowSink(ProgressWindowPort& window) : window_(window) {}
  void SetStatusText(const std::string& text) override { window_.SetStatusText(text); }
  void SetBarPosition(int position) override { window_.SetBarPosition(position); }

 private:
  ProgressWindowPort& window_;
};

}  // namespace odflash
