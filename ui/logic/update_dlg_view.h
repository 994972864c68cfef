// The selection dialog's window (template 102) as its portable logic sees it.
// The Win32 dialog implements this over its controls; tests use a fake view
// that keeps the texts and states in memory.
#pragma once

#include <string>

namespace odflash {

// Controls of template 102 that the logic reads or writes.
constexpr int kIdcDriveList = 1000;       // combo box: product of each listed drive
constexpr int kIdcCurrentVersion = 1025;  // model + version the drive runs
constexpr int kIdcVendor = 1026;          // vendor identification
constexpr int kIdcMatchScroll = 1027;     // scroll bar stepping through matching images
constexpr int kIdcNewVersion = 1028;      // version text of the offered image
constexpr int kIdcMatchGroup = 1020;      // group box; caption "n of N"
constexpr int kIdcYes = 1;                // IDOK, the "Yes" button

// Scroll codes of WM_VSCROLL that step through the images.
constexpr int kSbLineUp = 0;
constexpr int kSbLineDown = 1;

// CB_ERR: no entry selected.
constexpr int kNoSelection = -1;

class UpdateDlgView {
 public:
  virtual ~UpdateDlgView() = default;
  // CB_ADDSTRING on the drive list (unsorted, so entries keep their order).
  virtual void AddDriveListString(const std::string& text) = 0;
  // CB_SETCURSEL on the drive list.
  virtual void SetDriveListSel(int index) = 0;
  // CB_GETCURSEL on the drive list; kNoSelection when nothing is selected.
  virtual int GetDriveListSel() = 0;
  // Window text of a control (a group box's text is its caption).
  virtual void SetControlText(int control_id, const std::string& text) = 0;
  virtual void EnableControl(int control_id, bool enable) = 0;
  // Ends the modal dialog with `result` (kIdOk or kIdCancel).
  virtual void EndDialog(int result) = 0;
};

}  // namespace odflash
