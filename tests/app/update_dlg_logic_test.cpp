// The selection dialog's decisions, driven the way the Win32 dialog drives
// them, over drives identified through the real device layer.
#include "ui/logic/update_dlg_logic.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_aspi.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/fakes/scripted_message_box.h"
#include "tests/app/support/app_bench.h"
#include "tests/app/support/scripted_ui.h"

namespace odflash {
namespace {

using apptest::FakeUpdateDlgView;
using apptest::Identity;

// The drive list, images and results live in fixture members, and the dialog reads and writes them
// through its context. The tests therefore inspect cur_drive_, new_version_ and list_drive_
// directly after each click.
class UpdateDlgLogicTest : public ::testing::Test {
 protected:
  // Drives in device order; the device layer finds them through ASPI.
  void AddDrive(const std::string& product, const std::string& model, const std::string& version) {
    // A deque keeps earlier drives at fixed addresses while more are added, which matters because
    // each AspiDevice keeps a pointer to its drive. The target is the drive's position, so device
    // order follows the order of the AddDrive calls.
    virtual_drives_.emplace_back(Identity(product, model, version));
    sim::AspiDevice device;
    device.target = static_cast<uint8_t>(virtual_drives_.size() - 1);
    device.drive = &virtual_drives_.back();
    aspi_.AddDevice(device);
  }
  // The offsets keep entries apart. For example, the third image gets offset 0x3000 and size
  // 0x1000.
  void AddImage(const std::string& version) {
    ImageEntry entry;
    entry.dwOffset = 0x1000 * static_cast<uint32_t>(images_.size() + 1);
    entry.dwSize = 0x1000;
    entry.strVersion = version;
    images_.push_back(entry);
  }

  // Identifies the drives and opens the dialog.
  CUpdateDlg& Open(const std::string& cmd_line = "") {
    // drives_ is sized to the count the transport reports before IdentifyDrives fills it.
    int count = transport_.InitScsiTransport();
    drives_.assign(static_cast<size_t>(count), DriveInfo());
    IdentifyDrives(transport_, drives_.data(), count);
    // Contexts and dialogs are kept in deques, so the reference Open returns stays valid if Open
    // is called again.
    context_.emplace_back(drives_.data(), count, images_.data(), static_cast<int>(images_.size()),
                          list_drive_, cur_drive_, new_version_, transport_, message_box_);
    dialog_.emplace_back(context_.back());
    // The command line must be set before OnInitDialog, the step that fills the view.
    dialog_.back().m_strCmdLine = cmd_line;
    dialog_.back().OnInitDialog(view_);
    return dialog_.back();
  }

  // The caption reads "n of m" when several images match, and is empty for one.
  std::string Caption() const { return view_.Text(kIdcMatchGroup); }
  std::string Offered() const { return view_.Text(kIdcNewVersion); }

  sim::FakeKernel kernel_;
  sim::FakeAspi aspi_{kernel_};
  sim::FakePassThrough pass_through_{kernel_};
  sim::ScriptedMessageBox message_box_;
  ScsiTransport transport_{kernel_, aspi_, pass_through_, message_box_};
  std::deque<sim::VirtualDrive> virtual_drives_;
  std::vector<DriveInfo> drives_;
  std::vector<ImageEntry> images_;
  // Maps each list row to a drive index; in the first test, row 1 maps to drive 2.
  int list_drive_[kMaxListDrives] = {};
  int cur_drive_ = -1;
  std::string new_version_;
  std::deque<UpdateDlgContext> context_;
  std::deque<CUpdateDlg> dialog_;
  FakeUpdateDlgView view_;
};

// Drive B has no image, so only A and C are listed. Their order follows the drives, not the
// images, even though C's image was added first.
TEST_F(UpdateDlgLogicTest, ListsOnlyDrivesWithAMatchingImageInDeviceOrder) {
  AddDrive("DRIVE A", "MODEL-A", "1.00");
  AddDrive("DRIVE B", "MODEL-B", "1.00");
  AddDrive("DRIVE C", "MODEL-C", "1.00");
  AddImage("MODEL-C   2.00");
  AddImage("MODEL-A   2.00");
  Open();

  // Row texts are product names padded to 16 characters: "DRIVE A" plus nine spaces.
  EXPECT_EQ(view_.list, (std::vector<std::string>{"DRIVE A         ", "DRIVE C         "}));
  EXPECT_EQ(list_drive_[0], 0);
  EXPECT_EQ(list_drive_[1], 2);
  EXPECT_EQ(view_.selection, 0);
  EXPECT_EQ(cur_drive_, 0);
}

TEST_F(UpdateDlgLogicTest, OneDriveOneImageShowsItWithoutStepping) {
  AddDrive("CDRW-TEST 16X", "CDRW-4000", "1.10");
  AddImage("CDRW-4000 1.20");
  Open();

  EXPECT_EQ(view_.Text(kIdcVendor), "ODFLASH ");
  EXPECT_EQ(view_.Text(kIdcCurrentVersion), "CDRW-4000 1.10");
  EXPECT_EQ(Offered(), "CDRW-4000 1.20");
  EXPECT_EQ(Caption(), "");
  EXPECT_FALSE(view_.IsEnabled(kIdcMatchScroll));
  EXPECT_TRUE(view_.IsEnabled(kIdcYes));
}

// The first ten characters of "OTHER-MODL1.00" are not this drive's model, so three of the four
// images match.
TEST_F(UpdateDlgLogicTest, ArrowsStepThroughThreeImagesWithoutWrapping) {
  AddDrive("CDRW-TEST 16X", "CDRW-4000", "1.10");
  AddImage("CDRW-4000 1.20");
  AddImage("OTHER-MODL1.00");  // not this drive's: never offered
  AddImage("CDRW-4000 1.30");
  AddImage("CDRW-4000 1.40");
  CUpdateDlg& dialog = Open();

  EXPECT_TRUE(view_.IsEnabled(kIdcMatchScroll));
  // Image indices in list order; index 1 is skipped.
  EXPECT_EQ(dialog.m_nMatchCount, 3);
  EXPECT_EQ((std::vector<int>(dialog.m_nMatchImage, dialog.m_nMatchImage + 3)),
            (std::vector<int>{0, 2, 3}));

  struct Step {
    void (FakeUpdateDlgView::*click)(CUpdateDlg&);
    const char* caption;
    const char* offered;
  };
  const Step steps[] = {
      {nullptr, "1 of 3", "CDRW-4000 1.20"},
      {&FakeUpdateDlgView::ClickUp, "1 of 3", "CDRW-4000 1.20"},  // stays at the first
      {&FakeUpdateDlgView::ClickDown, "2 of 3", "CDRW-4000 1.30"},
      {&FakeUpdateDlgView::ClickDown, "3 of 3", "CDRW-4000 1.40"},
      {&FakeUpdateDlgView::ClickDown, "3 of 3", "CDRW-4000 1.40"},  // stays at the last
      {&FakeUpdateDlgView::ClickUp, "2 of 3", "CDRW-4000 1.30"},
  };
  for (const Step& step : steps) {
    // A null click checks the state right after opening.
    if (step.click != nullptr) (view_.*step.click)(dialog);
    EXPECT_EQ(Caption(), step.caption);
    EXPECT_EQ(Offered(), step.offered);
  }

  // Other scroll codes (thumb, page) leave the position but redraw it.
  dialog.OnVScroll(5);
  EXPECT_EQ(Caption(), "2 of 3");
  EXPECT_EQ(dialog.m_nMatchPos, 1);
}

// Drive A is not listed, so list row 0 is drive 1. cur_drive_ and the transport both get the drive
// index, not the row.
TEST_F(UpdateDlgLogicTest, YesTakesTheShownImageAndSelectsTheDrive) {
  AddDrive("DRIVE A", "MODEL-A", "1.00");
  AddDrive("DRIVE B", "MODEL-B", "1.00");
  AddImage("MODEL-B   2.00");
  AddImage("MODEL-B   3.00");
  CUpdateDlg& dialog = Open();
  ASSERT_EQ(view_.list.size(), 1u);  // drive A has no image

  // Moves to "3.00", the image that Yes then takes.
  view_.ClickDown(dialog);
  view_.ClickYes(dialog);

  EXPECT_EQ(view_.end_result, kIdOk);
  EXPECT_EQ(new_version_, "MODEL-B   3.00");
  EXPECT_EQ(cur_drive_, 1);
  EXPECT_EQ(transport_.selected_index(), 1);
  // The question is worded from the version shown when Yes was pressed, not the first one.
  EXPECT_EQ(message_box_.texts(),
            std::vector<std::string>{"Are you sure to update firmware from\nVer 1.00 to Ver 3.00"});
  EXPECT_EQ(message_box_.shown()[0].style, kMbYesNo | kMbIconQuestion);
}

// Stepping A to its last image first shows that choosing another drive resets the position.
TEST_F(UpdateDlgLogicTest, ChangingTheDriveStartsAgainAtItsFirstImage) {
  AddDrive("DRIVE A", "MODEL-A", "1.00");
  AddDrive("DRIVE B", "MODEL-B", "1.00");
  AddDrive("DRIVE C", "MODEL-C", "1.00");
  AddImage("MODEL-A   2.00");
  AddImage("MODEL-A   3.00");
  AddImage("MODEL-A   4.00");
  AddImage("MODEL-B   2.00");
  AddImage("MODEL-C   5.00");
  AddImage("MODEL-C   6.00");
  CUpdateDlg& dialog = Open();

  view_.ClickDown(dialog);
  view_.ClickDown(dialog);
  ASSERT_EQ(Caption(), "3 of 3");

  // A drive with one image: empty caption, no stepping.
  view_.ChooseDrive(dialog, 1);
  EXPECT_EQ(Caption(), "");
  EXPECT_EQ(Offered(), "MODEL-B   2.00");
  EXPECT_FALSE(view_.IsEnabled(kIdcMatchScroll));
  EXPECT_EQ(view_.Text(kIdcCurrentVersion), "MODEL-B   1.00");
  EXPECT_EQ(dialog.m_nMatchPos, 0);

  // A drive with two: "1 of 2" and its first image, which "Yes" takes.
  view_.ChooseDrive(dialog, 2);
  EXPECT_EQ(Caption(), "1 of 2");
  EXPECT_EQ(Offered(), "MODEL-C   5.00");
  EXPECT_TRUE(view_.IsEnabled(kIdcMatchScroll));
  view_.ClickYes(dialog);
  EXPECT_EQ(view_.end_result, kIdOk);
  EXPECT_EQ(new_version_, "MODEL-C   5.00");
  EXPECT_EQ(cur_drive_, 2);
  EXPECT_EQ(transport_.selected_index(), 2);
}

TEST_F(UpdateDlgLogicTest, DosOnlyDriveIsRefusedAndAnotherCanBeChosen) {
  AddDrive("OLD DRIVE", "K52R-T", "114Z");
  AddDrive("NEW DRIVE", "CDRW-4000", "1.10");
  AddImage("K52R-T    115K");
  AddImage("CDRW-4000 1.20");
  CUpdateDlg& dialog = Open();

  // The first Yes is on row 0, the DOS-only drive.
  view_.ClickYes(dialog);
  EXPECT_FALSE(view_.ended());
  EXPECT_EQ(message_box_.texts(), std::vector<std::string>{"This drive must be updated in DOS !!"});
  EXPECT_EQ(message_box_.shown()[0].style, kMbOk);
  // Written before the check, as each press of "Yes" does.
  EXPECT_EQ(new_version_, "K52R-T    115K");
  EXPECT_EQ(transport_.selected_index(), 0);
  // The dialog still shows the same selection.
  EXPECT_EQ(view_.selection, 0);
  EXPECT_EQ(Offered(), "K52R-T    115K");

  view_.ChooseDrive(dialog, 1);
  view_.ClickYes(dialog);
  EXPECT_EQ(view_.end_result, kIdOk);
  EXPECT_EQ(new_version_, "CDRW-4000 1.20");
  EXPECT_EQ(transport_.selected_index(), 1);
}

// Only Yes starts the update: No, and a box that could not be shown at all
// (MessageBoxA gives 0), keep the dialog open; asked again, Yes ends it.
class AnswerToTheQuestionTest : public UpdateDlgLogicTest, public ::testing::WithParamInterface<int> {};

// Only the first box gets the queued answer. The second press relies on the box's default answer
// being Yes, so two boxes are counted.
TEST_P(AnswerToTheQuestionTest, AnythingButYesKeepsTheDialogOpen) {
  AddDrive("CDRW-TEST 16X", "CDRW-4000", "1.10");
  AddImage("CDRW-4000 1.20");
  CUpdateDlg& dialog = Open();

  message_box_.QueueAnswer(GetParam());
  view_.ClickYes(dialog);
  EXPECT_FALSE(view_.ended());

  view_.ClickYes(dialog);  // asked again; Yes this time
  EXPECT_EQ(view_.end_result, kIdOk);
  EXPECT_EQ(message_box_.count(), 2u);
}

// Answer 0 is named "BoxNotShown", and kIdNo is named "No".
INSTANTIATE_TEST_SUITE_P(NoAndNoBox, AnswerToTheQuestionTest, ::testing::Values(kIdNo, 0),
                         [](const auto& info) { return info.param == 0 ? std::string("BoxNotShown") : std::string("No"); });

// The only image belongs to another model, so the list, the selection and every text stay empty.
TEST_F(UpdateDlgLogicTest, NoMatchingDriveLeavesEverythingEmptyAndOnlyCancelEnds) {
  AddDrive("CDRW-TEST 16X", "CDRW-4000", "1.10");
  AddImage("OTHER-MODL1.00");
  CUpdateDlg& dialog = Open();

  EXPECT_TRUE(view_.list.empty());
  EXPECT_EQ(view_.selection, kNoSelection);
  EXPECT_TRUE(view_.texts.empty());
  EXPECT_FALSE(view_.IsEnabled(kIdcYes));
  EXPECT_FALSE(view_.IsEnabled(kIdcMatchScroll));

  // A stray "Yes" (Enter on the default button) changes nothing.
  dialog.OnOK();
  EXPECT_FALSE(view_.ended());
  EXPECT_EQ(message_box_.count(), 0u);

  dialog.OnCancel();
  EXPECT_EQ(view_.end_result, kIdCancel);
}

// One way of wording the question: the command line, the two version texts, and the expected
// question.
struct QuestionCase {
  const char* cmd_line;
  const char* current;
  const char* offered;
  const char* question;
};

class ConfirmUpdateTest : public UpdateDlgLogicTest,
                          public ::testing::WithParamInterface<QuestionCase> {};

// A No answer makes ConfirmUpdate return false and the default answer makes it return true. Both
// calls must show the same text, so the answer never changes the wording.
TEST_P(ConfirmUpdateTest, WordsTheQuestionByTheFirstArgument) {
  AddDrive("CDRW-TEST 16X", "CDRW-4000", "1.10");
  AddImage("CDRW-4000 1.20");
  CUpdateDlg& dialog = Open(GetParam().cmd_line);

  message_box_.QueueAnswer(kIdNo);
  EXPECT_FALSE(dialog.ConfirmUpdate(GetParam().current, GetParam().offered));
  EXPECT_TRUE(dialog.ConfirmUpdate(GetParam().current, GetParam().offered));
  EXPECT_EQ(message_box_.texts(),
            (std::vector<std::string>{GetParam().question, GetParam().question}));
}

// Only the exact "/VBL972" shows the full version texts; every other command line uses the "Ver "
// form.
INSTANTIATE_TEST_SUITE_P(
    Forms, ConfirmUpdateTest,
    ::testing::Values(
        QuestionCase{"", "CDRW-4000 1.10", "CDRW-4000 1.20",
                     "Are you sure to update firmware from\nVer 1.10 to Ver 1.20"},
        QuestionCase{"/VBL972", "CDRW-4000 1.10", "CDRW-4000 1.20",
                     "Are you sure to update firmware from\nCDRW-4000 1.10 to CDRW-4000 1.20"},
        // Close to the option is not the option.
        QuestionCase{"/VBL97", "CDRW-4000 1.10", "CDRW-4000 1.20",
                     "Are you sure to update firmware from\nVer 1.10 to Ver 1.20"},
        // Texts shorter than four characters are shown whole.
        QuestionCase{"", "AB", "XYZ", "Are you sure to update firmware from\nVer AB to Ver XYZ"}));

}  // namespace
}  // namespace odflash
