// The control a window-mode log object writes into. The Win32 side wraps a
// list box or a rich edit control and names the kind by the class name it
// gives to CLogFile::AttachWindow ("CListBox..." or "CRichEditCtrl...").
// Each call reaches the control's thread synchronously.
#pragma once

namespace odflash {

constexpr char kListBoxClassName[] = "CListBox";
constexpr char kRichEditClassName[] = "CRichEditCtrl";

class LogWindowTarget {
 public:
  virtual ~LogWindowTarget() = default;
  // List box: LB_ADDSTRING with `text` (up to its first zero byte).
  virtual void AddString(const char* text) = 0;
  // Rich edit: EM_SETSEL; (-1, -1) moves the selection to the end.
  virtual void SetSel(int start, int end) = 0;
  // Rich edit: EM_REPLACESEL, not undoable, with `text` up to its first zero.
  virtual void ReplaceSel(const char* text) = 0;
};

}  // namespace odflash
