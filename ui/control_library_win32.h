// Start-up of the controls the dialogs use. The progress bar's class comes
// from the common controls library and the debug window's "RICHEDIT" class
// from RICHED32.DLL; both are loaded at run time, so the program's import
// table names neither and a missing library only costs that one control.
// (The 3-D look of dialog controls is the system's own on every Windows the
// program runs on.) Both are loaded by their full path in the system
// directory, never from the program's own folder. The libraries stay loaded
// as long as this object lives.
#pragma once

#include "ui/logic/ui_ports.h"
#include "ui/win32_handles_win32.h"

namespace odflash {

class Win32ControlLibrary : public ControlLibraryPort {
 public:
  // Loads the libraries (once; later calls do nothing). Results ignored.
  void InitControls() override;

  bool common_controls_loaded() const { return static_cast<bool>(common_controls_); }
  bool rich_edit_loaded() const { return static_cast<bool>(rich_edit_); }

 private:
  LoadedModule common_controls_;
  LoadedModule rich_edit_;
};

}  // namespace odflash
