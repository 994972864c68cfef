/*
 * Gives the dialogs the program's own module handle and loads icon resources from it.
 */
#include "ui/app_module_win32.h"

namespace odflash {

HINSTANCE AppInstance() { return ::GetModuleHandleA(nullptr); }

HICON LoadAppIcon(unsigned icon_id) {
  return ::LoadIconA(AppInstance(), MAKEINTRESOURCEA(icon_id));
}

}  // namespace odflash
