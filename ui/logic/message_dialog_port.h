// The message dialog (template 135) as the update sequence sees it: one call
// that shows a text with a type and an icon and returns the button that
// closed it. The Win32 dialog implements it; tests use a scripted UI that
// records every message.
#pragma once

#include <string>

namespace odflash {

// m_nType: chooses the caption ("FINISH  UPDATE" / "ERROR") and text colour.
constexpr int kMessageTypeFinish = 1;
constexpr int kMessageTypeError = 2;

// m_nIconID: icon resources. 141 also turns the dialog into the restart
// question ("YES, Reboot now." = IDOK, "NO, I will restart my computer
// later." = IDCANCEL).
constexpr unsigned kIconNoDrive = 139;
constexpr unsigned kIconError = 140;
constexpr unsigned kIconSuccess = 141;

class MessageDialogPort {
 public:
  virtual ~MessageDialogPort() = default;
  // Shows the dialog modally on the calling thread (the main thread) with
  // `text` in control 1015, and returns kIdOk (1) for the OK / "YES, Reboot
  // now." button, kIdCancel (2) for CANCEL, Esc and the close box.
  virtual int ShowMessageDialog(const std::string& text, int type, unsigned icon_id) = 0;
};

}  // namespace odflash
