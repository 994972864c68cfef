// The log path rule and the reading of arguments 1 and 2.
#include "app/logic/command_line.h"

#include <gtest/gtest.h>

#include <cctype>

namespace odflash {
namespace {

// Each case pairs a program path with the log path expected from it.
struct LogPathCase {
  const char* program_path;
  const char* log_path;
};

class LogPathTest : public ::testing::TestWithParam<LogPathCase> {};

// Only the file name's first dot ends the kept part, so "flash.exe.bak" gives "flash.log". A file
// name without any dot gives just ".log", dropping the folder as well, as the "C:\TOOLS\FLASH"
// case expects.
TEST_P(LogPathTest, FirstDotOfTheFileNameEndsIt) {
  EXPECT_EQ(LogPathFromProgramPath(GetParam().program_path), GetParam().log_path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogPathTest,
    ::testing::Values(LogPathCase{"C:\\TOOLS\\FLASH.EXE", "C:\\TOOLS\\FLASH.log"},
                      // A "." in a folder's name neither names nor moves the log.
                      LogPathCase{"C:\\V1.2\\FLASH.EXE", "C:\\V1.2\\FLASH.log"},
                      LogPathCase{"C:\\Users\\first.last\\Downloads\\odflash.exe",
                                  "C:\\Users\\first.last\\Downloads\\odflash.log"},
                      LogPathCase{"C:/v1.2/flash.exe", "C:/v1.2/flash.log"},
                      LogPathCase{"C:FLASH.EXE", "C:FLASH.log"},
                      LogPathCase{".\\FLASH.EXE", ".\\FLASH.log"},
                      LogPathCase{"C:\\TOOLS\\FLASH", ".log"},
                      LogPathCase{"C:\\V1.2\\FLASH", ".log"},
                      LogPathCase{"", ".log"},
                      LogPathCase{"flash.exe.bak", "flash.log"}));

// Each byte goes through unsigned char because std::toupper on a negative char value is undefined.
// This function is handed to ParseCommandLine as its upper-casing step.
std::string AsciiUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Each case gives the arguments after the program and the log mode, main-thread flag and
// upper-cased first argument they should produce.
struct ArgumentsCase {
  std::vector<std::string> arguments;  // without the program
  LogMode log_mode;
  bool main_thread_update;
  const char* first;
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

// The program path is put in front as argument 0, so has_first must be true exactly when the case
// gives at least one argument of its own.
TEST_P(CommandLineTest, ModesFromUpperCasedArguments) {
  std::vector<std::string> arguments = {"C:\\FLASH.EXE"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  CommandLine line = ParseCommandLine(arguments, AsciiUpper);
  EXPECT_EQ(line.log_mode, GetParam().log_mode);
  EXPECT_EQ(line.main_thread_update, GetParam().main_thread_update);
  EXPECT_EQ(line.first, GetParam().first);
  EXPECT_EQ(line.has_first, !GetParam().arguments.empty());
}

// "/LOG" alone or with a second word other than FILE or SCR is kBadParameter. "SCR" sets the
// main-thread flag after "/LOG" or "/VBL972", whatever the case of the letters.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(ArgumentsCase{{}, LogMode::kNone, false, ""},
                      ArgumentsCase{{"/LOG", "FILE"}, LogMode::kFile, false, "/LOG"},
                      ArgumentsCase{{"/log", "file"}, LogMode::kFile, false, "/LOG"},
                      ArgumentsCase{{"/LOG", "SCR"}, LogMode::kScreen, true, "/LOG"},
                      ArgumentsCase{{"/Log", "scr"}, LogMode::kScreen, true, "/LOG"},
                      ArgumentsCase{{"/LOG"}, LogMode::kBadParameter, false, "/LOG"},
                      ArgumentsCase{{"/LOG", "FILES"}, LogMode::kBadParameter, false, "/LOG"},
                      ArgumentsCase{{"/VBL972", "SCR"}, LogMode::kNone, true, "/VBL972"},
                      ArgumentsCase{{"/vbl972"}, LogMode::kNone, false, "/VBL972"},
                      // Arguments after the second are not read.
                      ArgumentsCase{{"/LOG", "FILE", "SCR"}, LogMode::kFile, false, "/LOG"},
                      ArgumentsCase{{"X", "Y", "SCR"}, LogMode::kNone, false, "X"}));

// first_raw keeps the argument as typed, while first is the upper-cased form the mode checks
// compare against.
TEST(CommandLineTest, FirstArgumentKeepsItsTypedFormForTheEngine) {
  CommandLine line = ParseCommandLine({"FLASH.EXE", "/4k"}, AsciiUpper);
  EXPECT_EQ(line.first_raw, "/4k");
  EXPECT_EQ(line.first, "/4K");
}

}  // namespace
}  // namespace odflash
