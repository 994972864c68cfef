// The plain message box bound to MessageBoxA. Its caption is the program's
// file name without directory and extension, the caption every plain box of
// the program carries. Implemented in message_box_win32.cpp (Windows build
// only).
#pragma once

#include <string>

#include "platform/message_box_port.h"

namespace odflash {

class Win32MessageBox : public MessageBoxPort {
 public:
  Win32MessageBox();

  int ShowMessageBox(const std::string& text, unsigned style) override;

  const std::string& caption() const { return caption_; }

 private:
  std::string caption_;
};

// "C:\\dir\\odflash.exe" -> "odflash"; "odflash" -> "odflash";
// "C:\\dir.d\\tool" -> "tool". Only the last "." of the file name starts the
// extension.
std::string CaptionFromModulePath(const std::string& path);

}  // namespace odflash
