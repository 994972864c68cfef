/*
 * Runs the drive-and-image selection dialog on top of an abstract view. OnInitDialog must come
 * first: it attaches the view, and every handler returns early without one. FillDriveList then
 * maps list entries to drive indexes in ctx_.m_nListDrive and selects entry 0.
 * OnSelchangeDriveList collects the matching image indexes into m_nMatchImage. OnVScroll moves
 * m_nMatchPos through those matches, and OnOK publishes the chosen version through the references
 * in ctx_.
 */
#include "ui/logic/update_dlg_logic.h"

#include <cstdio>

namespace odflash {
namespace {

// The last four characters of a text, or all of it when it is shorter.
std::string LastFour(const std::string& text) {
  // For example, "DVD-RW1.02" gives "1.02".
  return text.size() <= 4 ? text : text.substr(text.size() - 4);
}

// Measures first with a null buffer, then formats into length + 1 bytes so snprintf has room for
// its terminator, then trims that byte. For example, "%s to %s" with "A" and "B" measures 6,
// writes into 7 bytes and keeps 6. A negative length (a formatting error) or a zero length gives
// an empty string.
std::string Format2(const char* format, const std::string& a, const std::string& b) {
  int length = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
  if (length <= 0) return std::string();
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&out[0], out.size(), format, a.c_str(), b.c_str());
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string FormatPosition(int position, int count) {
  char text[32];
  // 32 bytes hold even two most-negative ints with " of " (26 characters), so the text is never
  // cut.
  std::snprintf(text, sizeof text, "%d of %d", position, count);
  return text;
}

}  // namespace

std::string CUpdateDlg::CurrentText(const DriveInfo& drive) {
  return FieldText(drive.strModel) + FieldText(drive.strVersion);
}

bool CUpdateDlg::OnInitDialog(UpdateDlgView& view) {
  view_ = &view;
  FillDriveList();
  return true;
}

void CUpdateDlg::FillDriveList() {
  if (view_ == nullptr) return;
  int listed = 0;
  // Drives without a matching image are skipped, so a list index can differ from its drive index.
  // For example, with three drives of which only 1 and 2 match, m_nListDrive starts {1, 2}. The
  // loop stops at kMaxListDrives entries so the map cannot overflow.
  for (int i = 0; i < ctx_.m_nDrives && listed < kMaxListDrives; ++i) {
    const DriveInfo& drive = ctx_.m_pDrives[i];
    if (CountMatchingImages(drive, ctx_.m_Images, ctx_.m_nImages) == 0) continue;
    ctx_.m_nListDrive[listed++] = i;
    view_->AddDriveListString(FieldText(drive.strProduct));
  }
  view_->SetDriveListSel(0);
  // Setting the selection in code sends no CBN_SELCHANGE, so the first drive is shown by calling
  // the handler directly. With an empty list, the view reports kNoSelection and the handler
  // returns at its range check.
  OnSelchangeDriveList();
}

void CUpdateDlg::OnSelchangeDriveList() {
  if (view_ == nullptr) return;
  int selected = view_->GetDriveListSel();
  if (selected < 0 || selected >= kMaxListDrives) return;

  // The matches of the previously selected drive are dropped, and stepping restarts at the first
  // match.
  m_nMatchCount = 0;
  m_nMatchPos = 0;
  ctx_.m_nCurDrive = ctx_.m_nListDrive[selected];
  const DriveInfo& drive = ctx_.m_pDrives[ctx_.m_nCurDrive];
  view_->SetControlText(kIdcCurrentVersion, CurrentText(drive));
  view_->SetControlText(kIdcVendor, FieldText(drive.strVendor));

  // Bounded by kMaxImages so m_nMatchImage cannot overflow.
  for (int k = 0; k < ctx_.m_nImages && m_nMatchCount < kMaxImages; ++k) {
    if (ImageMatchesDrive(ctx_.m_Images[k], drive)) m_nMatchImage[m_nMatchCount++] = k;
  }
  // With no match, OnVScroll and OnOK do nothing for this drive, because both check m_nMatchCount.
  if (m_nMatchCount == 0) return;

  view_->SetControlText(kIdcNewVersion, ctx_.m_Images[m_nMatchImage[0]].strVersion);
  view_->EnableControl(kIdcYes, true);
  // The caption and the scroll bar are reset first and set again only for several matches. For
  // example, 3 matches show "1 of 3" with the bar enabled, and 1 match shows an empty caption with
  // the bar disabled.
  view_->SetControlText(kIdcMatchGroup, std::string());
  view_->EnableControl(kIdcMatchScroll, false);
  if (m_nMatchCount > 1) {
    view_->SetControlText(kIdcMatchGroup, FormatPosition(1, m_nMatchCount));
    view_->EnableControl(kIdcMatchScroll, true);
  }
}

void CUpdateDlg::OnVScroll(int code) {
  // The scroll bar is enabled only with several matches; a stray message with
  // none has no image to show.
  if (view_ == nullptr || m_nMatchCount == 0) return;
  // Clamped at both ends. For example, with 3 matches at position 2, a line-down leaves it at 2.
  // Any other code leaves the position as it is but still redraws.
  if (code == kSbLineUp && m_nMatchPos > 0) --m_nMatchPos;
  if (code == kSbLineDown && m_nMatchPos < m_nMatchCount - 1) ++m_nMatchPos;
  ShowMatchPosition();
}

void CUpdateDlg::ShowMatchPosition() {
  // Shown one-based: position 0 of 3 reads "1 of 3".
  view_->SetControlText(kIdcMatchGroup, FormatPosition(m_nMatchPos + 1, m_nMatchCount));
  view_->SetControlText(kIdcNewVersion, ctx_.m_Images[m_nMatchImage[m_nMatchPos]].strVersion);
}

void CUpdateDlg::OnOK() {
  // "Yes" is enabled only when the selected drive has a matching image.
  if (view_ == nullptr || m_nMatchCount == 0) return;
  // The device and m_strNewVersion are set before the check and the question, so they hold this
  // drive's values even when the dialog stays open.
  ctx_.transport.SelectDevice(static_cast<uint8_t>(ctx_.m_nCurDrive));
  ctx_.m_strNewVersion = ctx_.m_Images[m_nMatchImage[m_nMatchPos]].strVersion;
  const DriveInfo& drive = ctx_.m_pDrives[ctx_.m_nCurDrive];
  if (!CheckDosOnlyModel(drive, ctx_.message_box)) return;  // stays open
  // Only consent ends the dialog with kIdOk; an answer of No leaves it open for another choice.
  if (ConfirmUpdate(CurrentText(drive), ctx_.m_strNewVersion)) view_->EndDialog(kIdOk);
}

void CUpdateDlg::OnCancel() {
  if (view_ != nullptr) view_->EndDialog(kIdCancel);
}

bool CUpdateDlg::ConfirmUpdate(const std::string& current_text, const std::string& new_text) {
  // With the default format, a drive showing "DVD-RW1.02" and an image "1.05" are asked about as
  // "Ver 1.02 to Ver 1.05".
  std::string question = m_strCmdLine == kWholeVersionArgument
                             ? Format2(kConfirmWholeFormat, current_text, new_text)
                             : Format2(kConfirmVersionFormat, LastFour(current_text),
                                       LastFour(new_text));
  // Only Yes is consent: a box that could not be shown (0) is no answer.
  return ctx_.message_box.ShowMessageBox(question, kMbYesNo | kMbIconQuestion) == kIdYes;
}

}  // namespace odflash
