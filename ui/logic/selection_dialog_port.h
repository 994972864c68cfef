// Showing the selection dialog (template 102) modally. The Win32 dialog
// creates the window, implements UpdateDlgView over it and forwards:
//   WM_INITDIALOG           -> dialog.OnInitDialog(view)
//   CBN_SELCHANGE from 1000 -> dialog.OnSelchangeDriveList()
//   WM_VSCROLL from 1027    -> dialog.OnVScroll(LOWORD(wParam))
//   IDOK ("Yes", Enter)     -> dialog.OnOK()
//   IDCANCEL (No, Esc, close box) -> dialog.OnCancel()
//   WM_DESTROY              -> dialog.OnDestroy()
// The logic ends the dialog through UpdateDlgView::EndDialog.
#pragma once

#include "ui/logic/update_dlg_logic.h"

namespace odflash {

class SelectionDialogPort {
 public:
  virtual ~SelectionDialogPort() = default;
  // Runs the dialog on the calling thread (the main thread) and returns the
  // result it ended with: kIdOk after a confirmed choice, kIdCancel otherwise.
  virtual int DoModal(CUpdateDlg& dialog) = 0;
};

}  // namespace odflash
