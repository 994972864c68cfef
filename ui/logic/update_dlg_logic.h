// The selection dialog's decisions (template 102): which drives are listed,
// what is shown for the selected one, the stepping through several matching
// images, the DOS-only refusal and the confirmation question. The Win32
// dialog forwards its handlers here and implements UpdateDlgView; it keeps
// only the look (icon, colours, the "ROREV" window class).
#pragma once

#include <string>

#include "package/drive_identity.h"
#include "package/package_format.h"
#include "platform/message_box_port.h"
#include "scsi/scsi_transport.h"
#include "ui/logic/update_dlg_view.h"

namespace odflash {

// Entries of the drive-list map; the device layer finds at most four drives.
constexpr int kMaxListDrives = 20;

// The confirmation question, with the whole texts when the first argument
// (upper-cased) is kWholeVersionArgument, else with "Ver" and the last four
// characters of each.
constexpr char kWholeVersionArgument[] = "/VBL972";
constexpr char kConfirmWholeFormat[] = "Are you sure to update firmware from\n%s to %s";
constexpr char kConfirmVersionFormat[] = "Are you sure to update firmware from\nVer %s to Ver %s";

// What the dialog reads from and writes to the application object.
struct UpdateDlgContext {
  UpdateDlgContext(const DriveInfo* drives, int drive_count, const ImageEntry* images,
                   int image_count, int (&list_drive)[kMaxListDrives], int& cur_drive,
                   std::string& new_version, ScsiTransport& transport,
                   MessageBoxPort& message_box)
      : m_pDrives(drives),
        m_nDrives(drive_count),
        m_Images(images),
        m_nImages(image_count),
        m_nListDrive(list_drive),
        m_nCurDrive(cur_drive),
        m_strNewVersion(new_version),
        transport(transport),
        message_box(message_box) {}

  const DriveInfo* m_pDrives;
  int m_nDrives;
  const ImageEntry* m_Images;
  int m_nImages;
  int (&m_nListDrive)[kMaxListDrives];  // written: list entry -> drive index
  int& m_nCurDrive;                     // written: the selected drive
  std::string& m_strNewVersion;         // written at "Yes": the shown image's version
  ScsiTransport& transport;             // SelectDevice at "Yes"
  MessageBoxPort& message_box;          // the question and the DOS-only refusal
};

class CUpdateDlg {
 public:
  explicit CUpdateDlg(const UpdateDlgContext& context) : ctx_(context) {}
  CUpdateDlg(const CUpdateDlg&) = delete;
  CUpdateDlg& operator=(const CUpdateDlg&) = delete;

  // Handlers the Win32 dialog forwards to. The view stays attached from
  // OnInitDialog until OnDestroy.
  // WM_INITDIALOG: attaches the view, fills the list, shows the first drive.
  bool OnInitDialog(UpdateDlgView& view);
  // WM_DESTROY: the view is gone.
  void OnDestroy() { view_ = nullptr; }
  // CBN_SELCHANGE from the drive list.
  void OnSelchangeDriveList();
  // WM_VSCROLL from the scroll bar: kSbLineUp, kSbLineDown, any other code.
  void OnVScroll(int code);
  // The "Yes" button (IDOK).
  void OnOK();
  // "No", Esc, the close box: ends the dialog with IDCANCEL.
  void OnCancel();

  // Lists the drives that have at least one matching image, selects the
  // first entry and shows it.
  void FillDriveList();
  // Asks "Are you sure to update firmware from ..." (Yes/No, question icon);
  // true unless the answer is No.
  bool ConfirmUpdate(const std::string& current_text, const std::string& new_text);

  // The text 1025 shows for a drive: its model immediately followed by its
  // version.
  static std::string CurrentText(const DriveInfo& drive);

  // The first command-line argument, upper-cased; empty when there is none.
  std::string m_strCmdLine;
  // Position, within m_nMatchImage, of the image shown as the new firmware.
  int m_nMatchPos = 0;
  // Number of images that match the selected drive.
  int m_nMatchCount = 0;
  // Indexes into the image table of the images that match the selected
  // drive, in table order.
  int m_nMatchImage[kMaxImages] = {};

 private:
  void ShowMatchPosition();

  UpdateDlgContext ctx_;
  UpdateDlgView* view_ = nullptr;
};

}  // namespace odflash
