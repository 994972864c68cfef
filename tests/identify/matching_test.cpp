// The matching rule, the match counts and the DOS-only refusal, on drive
// records as identification leaves them (raw fixed-length fields).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/drive_identity.h"

namespace odflash {
namespace {

// A drive record with exactly the field widths identification produces.
DriveInfo Drive(const std::string& model10, const std::string& version4) {
  DriveInfo drive;
  drive.strProduct = std::string("CD-RW DRIVE     ", 16);
  drive.strVendor = std::string("VENDOR  ", 8);
  drive.strModel = model10;
  drive.strVersion = version4;
  drive.strRevision = std::string("1.00", 4);
  EXPECT_EQ(drive.strModel.size(), 10u);
  EXPECT_EQ(drive.strVersion.size(), 4u);
  return drive;
}

ImageEntry Image(const std::string& version) {
  ImageEntry image;
  image.dwOffset = 16;
  image.dwSize = 0x80000;
  image.strVersion = version;
  return image;
}

class RecordingBox : public MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned style) override {
    shown.push_back(text);
    styles.push_back(style);
    return kIdOk;
  }
  std::vector<std::string> shown;
  std::vector<unsigned> styles;
};

TEST(FieldText, EndsAtTheFirstNul) {
  EXPECT_EQ(FieldText(std::string("AB\0CD", 5)), "AB");
  EXPECT_EQ(FieldText(std::string(4, '\0')), "");
  EXPECT_EQ(FieldText("K52R-T    "), "K52R-T    ");  // trailing blanks stay
  EXPECT_EQ(FieldText("\xFF\x80xy"), "\xFF\x80xy");
}

struct MatchCase {
  const char* name;
  std::string model;          // the drive's 10 raw bytes
  std::string image_version;  // the image's version text
  bool matches;
};

class MatchingRule : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchingRule, ComparesFirstTenCharactersWithModelText) {
  const MatchCase& c = GetParam();
  const DriveInfo drive = Drive(c.model, "1234");
  const ImageEntry image = Image(c.image_version);
  EXPECT_EQ(ImageMatchesDrive(image, drive), c.matches);
  EXPECT_EQ(CountMatchingImages(drive, &image, 1), c.matches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchingRule,
    ::testing::Values(
        MatchCase{"SameModelAnyVersion", "K52R-T    ", "K52R-T    115K", true},
        MatchCase{"ModelOnlyNoVersion", "K52R-T    ", "K52R-T    ", true},
        MatchCase{"OtherModel", "K52R-T    ", "K52R-TA   115K", false},
        MatchCase{"CaseMatters", "k52r-t    ", "K52R-T    115K", false},
        MatchCase{"CaseMattersOtherWay", "K52R-T    ", "k52r-t    115K", false},
        MatchCase{"TrailingBlanksCount", "K52R-T    ", "K52R-T  115K", false},
        // A short image version matches only a model that reads as exactly it.
        MatchCase{"ShortVersionVsNulPaddedModel", std::string("K52R\0\0\0\0\0\0", 10), "K52R", true},
        MatchCase{"ShortVersionVsBlankPaddedModel", "K52R      ", "K52R", false},
        MatchCase{"ShortVersionVsLongerModelText", std::string("K52R-T\0\0\0\0", 10), "K52R", false},
        // Empty texts on both sides compare equal: a silent drive matches only
        // an image whose version text is empty.
        MatchCase{"SilentDriveVsEmptyVersion", std::string(10, '\0'), "", true},
        MatchCase{"SilentDriveVsRealImage", std::string(10, '\0'), "K52R-T    115K", false},
        // No NUL anywhere and bytes above 0x7F: compared as they are.
        MatchCase{"HighBytesEqual", "\xC0\xFF\x80\x81\x82\x83\x84\x85\x86\x87",
                  "\xC0\xFF\x80\x81\x82\x83\x84\x85\x86\x87" "115K", true},
        MatchCase{"HighBytesDiffer", "\xC0\xFF\x80\x81\x82\x83\x84\x85\x86\x87",
                  "\xC0\xFF\x80\x81\x82\x83\x84\x85\x86\x88" "115K", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatchCounts, CountPerDriveAndOverAllDrives) {
  const std::vector<ImageEntry> images = {Image("K52R-T    115K"), Image("K52R-TA   1160"),
                                          Image("K52R-T    116A"), Image("OTHER     0001")};
  const DriveInfo drives[] = {Drive("K52R-T    ", "114Z"), Drive("K52R-TA   ", "115A"),
                              Drive("NOMATCH   ", "0001")};
  EXPECT_EQ(CountMatchingImages(drives[0], images.data(), 4), 2);
  EXPECT_EQ(CountMatchingImages(drives[1], images.data(), 4), 1);
  EXPECT_EQ(CountMatchingImages(drives[2], images.data(), 4), 0);
  EXPECT_EQ(CountAllMatches(drives, 3, images.data(), 4), 3);
  // Only the entries in use count.
  EXPECT_EQ(CountMatchingImages(drives[0], images.data(), 1), 1);
  EXPECT_EQ(CountAllMatches(drives, 3, images.data(), 0), 0);
}

TEST(MatchCounts, TwoDrivesOfOneModelCountTwice) {
  const ImageEntry image = Image("K52R-T    115K");
  const DriveInfo drives[] = {Drive("K52R-T    ", "114Z"), Drive("K52R-T    ", "1160")};
  EXPECT_EQ(CountAllMatches(drives, 2, &image, 1), 2);
}

struct DosCase {
  const char* name;
  std::string model;
  std::string version;
  bool accepted;
};

class DosOnlyRule : public ::testing::TestWithParam<DosCase> {};

TEST_P(DosOnlyRule, RefusesOldVersionsOfTheTwoModels) {
  const DosCase& c = GetParam();
  RecordingBox box;
  EXPECT_EQ(CheckDosOnlyModel(Drive(c.model, c.version), box), c.accepted);
  if (c.accepted) {
    EXPECT_TRUE(box.shown.empty());
  } else {
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0], "This drive must be updated in DOS !!");
    EXPECT_EQ(box.styles[0], kMbOk);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosOnlyRule,
    ::testing::Values(DosCase{"T_114Z", "K52R-T    ", "114Z", false},
                      DosCase{"T_115K", "K52R-T    ", "115K", true},
                      DosCase{"T_115L", "K52R-T    ", "115L", true},
                      DosCase{"T_1160", "K52R-T    ", "1160", true},
                      DosCase{"T_115A", "K52R-T    ", "115A", false},
                      DosCase{"T_1159", "K52R-T    ", "1159", false},
                      DosCase{"T_LowerCase115k", "K52R-T    ", "115k", true},
                      DosCase{"TA_114Z", "K52R-TA   ", "114Z", false},
                      DosCase{"TA_115K", "K52R-TA   ", "115K", true},
                      // The model must be equal in all 10 bytes.
                      DosCase{"NulsInsteadOfBlanks", std::string("K52R-T\0\0\0\0", 10), "114Z", true},
                      DosCase{"LowerCaseModel", "k52r-t    ", "114Z", true},
                      DosCase{"OtherModel", "K52R-TB   ", "114Z", true},
                      // The version is compared as text, up to its first NUL:
                      // a shorter prefix of "115K" sorts below it.
                      DosCase{"VersionNotAnswered", "K52R-T    ", std::string(4, '\0'), false},
                      DosCase{"VersionCutByNul", "K52R-T    ", std::string("115\0", 4), false},
                      // Bytes above 0x7F sort high, as in the C library.
                      DosCase{"VersionHighByte", "K52R-T    ", "\xB1" "15K", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace odflash
