// The Win32 front end in one object: every user-interface port the
// application object drives, bound to the dialogs of this folder. The
// program's entry point makes one (before the application object, so that
// it outlives it) and hands Ports() to the application.
#pragma once

#include "platform/win32_message_box.h"
#include "ui/control_library_win32.h"
#include "ui/debug_dlg_win32.h"
#include "ui/logic/ui_ports.h"
#include "ui/message_dlg_win32.h"
#include "ui/progress_dlg_win32.h"
#include "ui/update_dlg_win32.h"

namespace odflash {

class Win32FrontEnd {
 public:
  UiPorts Ports() {
    return UiPorts{controls_, message_box_, message_dialog_, selection_dialog_, progress_window_,
                   debug_window_};
  }

  Win32ControlLibrary& controls() { return controls_; }
  Win32MessageBox& message_box() { return message_box_; }
  MessageDialogWin32& message_dialog() { return message_dialog_; }
  SelectionDialogWin32& selection_dialog() { return selection_dialog_; }
  ProgressWindowWin32& progress_window() { return progress_window_; }
  DebugWindowWin32& debug_window() { return debug_window_; }

 private:
  // Declared first, destroyed last: the windows below need the libraries.
  Win32ControlLibrary controls_;
  Win32MessageBox message_box_;
  MessageDialogWin32 message_dialog_;
  SelectionDialogWin32 selection_dialog_;
  ProgressWindowWin32 progress_window_;
  DebugWindowWin32 debug_window_;
};

}  // namespace odflash
