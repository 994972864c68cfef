// The log object: the 94-byte dump records in file mode, what a list box or
// rich edit receives in window mode, and the file's creation.
#include "ui/logic/log_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/support/memory_log_files.h"
#include "ui/logic/stdio_log_file_writer.h"

namespace odflash {
namespace {

// Records the text and style of every message box and answers kIdOk, so a test can count the boxes
// a log shows.
class RecordingMessageBox : public MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned style) override {
    shown.push_back({text, style});
    return kIdOk;
  }
  std::vector<std::pair<std::string, unsigned>> shown;
};

using apptest::MemoryLogFileSystem;

// A window target that records the calls in order.
class RecordingTarget : public LogWindowTarget {
 public:
  // Each call is stored with a prefix naming it, so a test can check both the order of the calls
  // and their arguments.
  void AddString(const char* text) override { calls.push_back("add:" + std::string(text)); }
  void SetSel(int start, int end) override {
    calls.push_back("sel:" + std::to_string(start) + "," + std::to_string(end));
  }
  void ReplaceSel(const char* text) override { calls.push_back("replace:" + std::string(text)); }
  std::vector<std::string> calls;
};

// A run of n spaces.
std::string Blanks(size_t n) { return std::string(n, ' '); }

// One dump record as the table lays it out, written independently of the
// code under test: label area, hex pairs, the zero byte, blanks, text
// column, line end.
std::string Record(const std::string& label_area, const std::string& hex_pairs,
                   const std::string& text_column) {
  // The label area is padded or cut to 22 columns. For 16 bytes, the 48 hex characters end at
  // column 70, the zero byte sits at 70, and blanks fill 71 to 75. The text column then fills 76
  // to 91, and CR LF makes 94 bytes. The blank count assumes at most 16 pairs, which keeps the
  // line at 71 columns or fewer.
  std::string line = label_area;
  line.resize(22, ' ');
  line += hex_pairs;
  line += '\0';
  line += Blanks(76 - line.size());
  line += text_column;
  line += "\r\n";
  return line;
}

class LogFileDumpTest : public ::testing::Test {
 protected:
  // Opens a fresh log in the memory file system, writes one dump and returns the bytes of the
  // single file the log created.
  std::string WriteToFile(const char* label, const std::vector<uint8_t>& data, bool with_text) {
    CLogFile log("C:\\TOOLS\\FLASH.log", files_, message_box_);
    log.WriteDump(label, data.data(), static_cast<int>(data.size()), with_text);
    EXPECT_EQ(files_.files.size(), 1u);
    return files_.files.back().bytes;
  }

  MemoryLogFileSystem files_;
  RecordingMessageBox message_box_;
};

// Bytes 0x41 to 0x50 are all printable, so the text column reads them back as letters A to P.
TEST_F(LogFileDumpTest, SixteenBytesMakeOneRecordOfNinetyFourBytes) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(0x41 + i));
  std::string bytes = WriteToFile("INQUIRY", data, true);

  ASSERT_EQ(bytes.size(), 94u);
  EXPECT_EQ(bytes, Record("INQUIRY",
                          "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ",
                          "ABCDEFGHIJKLMNOP"));
  EXPECT_EQ(bytes[70], '\0');  // the zero byte right after the 16th pair
}

// 17 bytes need two records, 2 × 94 = 188. The second record holds one pair, so its zero byte
// falls at column 25. Its text column has '.' for 0xAB followed by NUL bytes rather than blanks.
TEST_F(LogFileDumpTest, SeventeenBytesMakeTwoRecordsTheSecondWithoutLabel) {
  std::vector<uint8_t> data(17, 0x30);
  data[16] = 0xAB;
  std::string bytes = WriteToFile("WRITE BUFFER", data, true);

  ASSERT_EQ(bytes.size(), 188u);
  EXPECT_EQ(bytes.substr(0, 94),
            Record("WRITE BUFFER", "30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 ",
                   "0000000000000000"));
  // One pair, a blank label area, and zero bytes in the text column after
  // the one character.
  EXPECT_EQ(bytes.substr(94), Record("", "AB ", "." + std::string(15, '\0')));
}

// A count of zero or below adds no bytes. The file itself was still created by the constructor, so
// exactly one empty file exists.
TEST_F(LogFileDumpTest, NoBytesWriteNothing) {
  uint8_t byte = 1;
  CLogFile log("x.log", files_, message_box_);
  log.WriteDump("EMPTY", &byte, 0, true);
  log.WriteDump("NEGATIVE", &byte, -5, true);
  ASSERT_EQ(files_.files.size(), 1u);
  EXPECT_TRUE(files_.files[0].bytes.empty());
}

// 0x20 through 0x7D appear as themselves; 0x7E, 0x7F and the high bytes appear as '.'. With 11
// bytes, 5 NUL bytes complete the 16 columns.
TEST_F(LogFileDumpTest, TextColumnShowsPrintableBytesUpToClosingBrace) {
  // Both edges of the printable range, and the bytes around them.
  std::vector<uint8_t> data = {0x00, 0x1F, 0x20, 0x21, 0x41, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0xFF};
  std::string bytes = WriteToFile("CLASSES", data, true);

  ASSERT_EQ(bytes.size(), 94u);
  EXPECT_EQ(bytes, Record("CLASSES", "00 1F 20 21 41 7C 7D 7E 7F 80 FF ",
                          std::string("..") + " !A|}...." + std::string(5, '\0')));
}

// With the text flag off, the text column is 16 blanks instead of characters and NUL bytes.
TEST_F(LogFileDumpTest, WithoutTextColumnTheColumnStaysBlank) {
  std::vector<uint8_t> data = {0x41, 0x42};
  std::string bytes = WriteToFile("NO TEXT", data, false);
  EXPECT_EQ(bytes, Record("NO TEXT", "41 42 ", Blanks(16)));
}

// Labels of 40 and 120 characters keep only their first 22, and the record stays 94 bytes long.
TEST_F(LogFileDumpTest, LabelLongerThanTwentyTwoCharactersIsCut) {
  // Long enough to reach past the hex pairs, and past the line buffer.
  for (size_t length : {40u, 120u}) {
    std::string label;
    for (size_t i = 0; i < length; ++i) label += static_cast<char>('A' + i % 26);
    std::vector<uint8_t> data = {0x01};
    files_.files.clear();
    std::string bytes = WriteToFile(label.c_str(), data, true);
    ASSERT_EQ(bytes.size(), 94u) << length;
    EXPECT_EQ(bytes, Record(label.substr(0, 22), "01 ", "." + std::string(15, '\0'))) << length;
  }
}

// 33 bytes make records of 16, 16 and 1 bytes. The last record's lone pair "55 " is followed at
// once by the zero byte.
TEST_F(LogFileDumpTest, LabelOnlyOnTheFirstLineOfEachDump) {
  std::vector<uint8_t> data(33, 0x55);
  std::string bytes = WriteToFile("THREE LINES", data, false);
  ASSERT_EQ(bytes.size(), 3u * 94u);
  EXPECT_EQ(bytes.substr(0, 11), "THREE LINES");
  EXPECT_EQ(bytes.substr(94, 22), Blanks(22));
  EXPECT_EQ(bytes.substr(188, 22), Blanks(22));
  EXPECT_EQ(bytes.substr(188 + 22, 4), std::string("55 ") + '\0');
}

TEST_F(LogFileDumpTest, NewLineWritesTheTwoLineEndBytes) {
  CLogFile log("x.log", files_, message_box_);
  log.WriteNewLine();
  EXPECT_EQ(files_.files[0].bytes, "\r\n");
}

// A list box gets one AddString per line, holding only the label area and the hex pairs. It gets
// no zero byte, no text column and no line end; "SENSE" plus 17 blanks fills the 22 columns.
TEST(LogFileWindowTest, ListBoxReceivesLabelAndHexPairsPerLine) {
  RecordingTarget target;
  CLogFile log;
  log.AttachWindow(&target, "CListBox");
  std::vector<uint8_t> data(17, 0x0A);
  log.WriteDump("SENSE", data.data(), 17, true);

  std::string first = "SENSE" + Blanks(17);
  for (int i = 0; i < 16; ++i) first += "0A ";
  EXPECT_EQ(target.calls, (std::vector<std::string>{"add:" + first, "add:" + Blanks(22) + "0A "}));
}

// Each piece is appended by moving the selection to the end with (-1, -1) and replacing it. The
// line and its CR LF are two separate replacements.
TEST(LogFileWindowTest, RichEditGetsEachLineAtTheEndFollowedByItsLineBreak) {
  RecordingTarget target;
  CLogFile log;
  log.AttachWindow(&target, kRichEditClassName);
  uint8_t data[] = {0x12, 0x34};
  log.WriteDump("READ", data, 2, true);

  EXPECT_EQ(target.calls, (std::vector<std::string>{"sel:-1,-1",
                                                    "replace:READ" + Blanks(18) + "12 34 ",
                                                    "sel:-1,-1", "replace:\r\n"}));
}

// An unknown window class drops dumps, but WriteNewLine still sends the rich edit's
// select-and-replace pair.
TEST(LogFileWindowTest, OtherClassReceivesNoDumpButNewLineTreatsItAsRichEdit) {
  RecordingTarget target;
  CLogFile log;
  log.AttachWindow(&target, "CStatic");
  uint8_t data[] = {0x12};
  log.WriteDump("READ", data, 1, true);
  EXPECT_TRUE(target.calls.empty());

  log.WriteNewLine();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"sel:-1,-1", "replace:\r\n"}));
}

// After DetachWindow, neither dumps nor new lines reach the former target.
TEST(LogFileWindowTest, WithoutTargetNothingIsWritten) {
  RecordingTarget target;
  CLogFile log;
  log.AttachWindow(&target, kRichEditClassName);
  log.DetachWindow();
  uint8_t data[] = {0x12};
  log.WriteDump("READ", data, 1, true);
  log.WriteNewLine();
  EXPECT_TRUE(target.calls.empty());
}

// The real file: created or truncated at once, and a failure reported once.
class LogFileOnDiskTest : public ::testing::Test {
 protected:
  // The random seed and the test name make the directory unique, so concurrent or repeated runs do
  // not share files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("odflash-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  StdioLogFileSystem files_;
  RecordingMessageBox message_box_;
};

// Creating the log empties an existing file before any write. One two-byte dump then makes the
// file exactly one 94-byte record.
TEST_F(LogFileOnDiskTest, ExistingFileIsTruncatedAtCreation) {
  std::filesystem::path path = dir_ / "FLASH.log";
  std::ofstream(path) << "left over from the last run";
  ASSERT_GT(std::filesystem::file_size(path), 0u);

  CLogFile log(path.string(), files_, message_box_);
  EXPECT_TRUE(log.FileIsOpen());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_TRUE(message_box_.shown.empty());

  uint8_t data[] = {0x01, 0x02};
  log.WriteDump("X", data, 2, true);
  EXPECT_EQ(std::filesystem::file_size(path), 94u);
}

// The missing parent folder makes creation fail. The constructor shows one "Can not open log file"
// box, and later writes neither create the file nor show further boxes.
TEST_F(LogFileOnDiskTest, UncreatableFileIsReportedOnceAndWritesGoNowhere) {
  std::filesystem::path path = dir_ / "no-such-directory" / "FLASH.log";
  CLogFile log(path.string(), files_, message_box_);

  EXPECT_FALSE(log.FileIsOpen());
  ASSERT_EQ(message_box_.shown.size(), 1u);
  EXPECT_EQ(message_box_.shown[0].first, "Can not open log file");
  EXPECT_EQ(message_box_.shown[0].second, kMbOk);

  uint8_t data[] = {0x01};
  log.WriteDump("X", data, 1, true);
  log.WriteNewLine();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(message_box_.shown.size(), 1u);
}

}  // namespace
}  // namespace odflash
