// The running program as the dialogs see it: its module handle (resources
// come from it) and its icons.
#pragma once

#include <windows.h>

namespace odflash {

HINSTANCE AppInstance();
// An icon resource of the program; icons loaded this way are shared and
// need no destruction. Null when the id does not exist.
HICON LoadAppIcon(unsigned icon_id);

}  // namespace odflash
