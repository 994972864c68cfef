// The updater's entry point. The update sequence is not wired in yet: the
// program says so and ends without touching any drive.
#include <windows.h>

#include "platform/win32_message_box.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  odflash::Win32MessageBox message_box;
  message_box.ShowMessageBox("The updater is not complete yet.", odflash::kMbOk);
  return 0;
}
