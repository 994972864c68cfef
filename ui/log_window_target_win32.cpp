#include "ui/log_window_target_win32.h"

namespace odflash {

void ControlLogTarget::AddString(const char* text) {
  ::SendMessageA(control_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void ControlLogTarget::SetSel(int start, int end) {
  if (start == -1 && end == -1) {
    // A start of -1 alone would only drop the selection where it is; the
    // writer means the end of the text.
    LRESULT length = ::SendMessageA(control_, WM_GETTEXTLENGTH, 0, 0);
    start = end = static_cast<int>(length);
  }
  ::SendMessageA(control_, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void ControlLogTarget::ReplaceSel(const char* text) {
  ::SendMessageA(control_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

}  // namespace odflash
