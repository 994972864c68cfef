// The framework's plain message box: a text, a style, and the button that
// closed it. The device layer, drive checks and start-up use it; production
// binds it to MessageBoxA, tests to a scripted box that records every text.
#pragma once

#include <string>

namespace odflash {

constexpr unsigned kMbOk = 0x00;
constexpr unsigned kMbYesNo = 0x04;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconExclamation = 0x30;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  // Shows `text` with `style` (kMbOk, or kMbYesNo | kMbIconQuestion) and
  // returns the id of the button that closed the box.
  virtual int ShowMessageBox(const std::string& text, unsigned style) = 0;
};

}  // namespace odflash
