#include "platform/win32_message_box.h"

#include <windows.h>

namespace odflash {

std::string CaptionFromModulePath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    name.erase(dot);
  }
  return name;
}

Win32MessageBox::Win32MessageBox() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  caption_ = CaptionFromModulePath(std::string(path, length <= MAX_PATH ? length : 0));
}

int Win32MessageBox::ShowMessageBox(const std::string& text, unsigned style) {
  // A box without an icon of its own gets the usual one: the exclamation
  // mark for an OK box, the question mark for a yes/no question.
  if ((style & MB_ICONMASK) == 0) {
    switch (style & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        style |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        style |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  // The program has no main window: the box is task-modal, so the windows of
  // the calling thread wait for it.
  return ::MessageBoxA(nullptr, text.c_str(), caption_.c_str(), style | MB_TASKMODAL);
}

}  // namespace odflash
