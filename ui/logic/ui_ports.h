// Every user-interface port the application object drives, in one place.
// The Win32 front end implements them (ui/*_win32.cpp); native tests bind a
// scripted UI that records everything shown.
#pragma once

#include "platform/message_box_port.h"
#include "ui/logic/debug_window_port.h"
#include "ui/logic/message_dialog_port.h"
#include "ui/logic/progress_window_port.h"
#include "ui/logic/selection_dialog_port.h"

namespace odflash {

// The framework start-up of the controls the dialogs use: the 3-D look of
// dialog controls and the rich edit library (loaded at run time; its result
// is ignored).
class ControlLibraryPort {
 public:
  virtual ~ControlLibraryPort() = default;
  virtual void InitControls() = 0;
};

struct UiPorts {
  ControlLibraryPort& controls;
  MessageBoxPort& message_box;            // "Parameter Incorrect", questions, refusals
  MessageDialogPort& message_dialog;      // template 135
  SelectionDialogPort& selection_dialog;  // template 102
  ProgressWindowPort& progress_window;    // template 131 and its thread
  DebugWindowPort& debug_window;          // template 136 and its thread
};

}  // namespace odflash
