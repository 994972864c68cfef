/*
 * Loads the common controls library and runs its initialiser, then loads the rich edit library,
 * skipping each one that is already loaded.
 */
#include "ui/control_library_win32.h"

#include <windows.h>

#include "platform/win32_system_library.h"

namespace odflash {

void Win32ControlLibrary::InitControls() {
  if (!common_controls_) {
    common_controls_.Reset(LoadSystemLibrary("COMCTL32.DLL"));
    if (common_controls_) {
      using InitCommonControlsFn = void(WINAPI*)();
      auto init = reinterpret_cast<InitCommonControlsFn>(
          reinterpret_cast<void*>(::GetProcAddress(common_controls_.Get(), "InitCommonControls")));
      // If the export is missing, the library stays loaded but its controls are never initialised.
      if (init != nullptr) init();
    }
  }
  if (!rich_edit_) rich_edit_.Reset(LoadSystemLibrary("RICHED32.DLL"));
}

}  // namespace odflash
