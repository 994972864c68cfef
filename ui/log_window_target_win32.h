// The window-mode log object's targets: a list box or a rich edit control.
// The calls are sent messages, so a write from another thread returns when
// the control's own thread has taken the text.
#pragma once

#include <windows.h>

#include "ui/logic/log_window_target.h"

namespace odflash {

class ControlLogTarget : public LogWindowTarget {
 public:
  explicit ControlLogTarget(HWND control) : control_(control) {}
  void AddString(const char* text) override;
  // (-1, -1) puts the caret after the last character.
  void SetSel(int start, int end) override;
  void ReplaceSel(const char* text) override;

 private:
  HWND control_;
};

using RichEditLogTarget = ControlLogTarget;
using ListBoxLogTarget = ControlLogTarget;

}  // namespace odflash
