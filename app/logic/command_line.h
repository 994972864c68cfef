// The command line: the log path rule and the options of arguments 1 and 2.
#pragma once

#include <string>
#include <vector>

namespace odflash {

constexpr char kLogOption[] = "/LOG";
constexpr char kLogToFile[] = "FILE";
constexpr char kLogToScreen[] = "SCR";
constexpr char kParameterIncorrect[] = "Parameter Incorrect";

// The log file's path: argument 0 up to the first "." of its file name
// (a folder's "." does not count), then ".log". A file name without "."
// gives ".log" alone.
std::string LogPathFromProgramPath(const std::string& program_path);

enum class LogMode {
  kNone,          // first argument other than "/LOG", or no argument
  kFile,          // "/LOG" "FILE"
  kScreen,        // "/LOG" "SCR"
  kBadParameter,  // "/LOG" with anything else or nothing
};

// Arguments 1 and 2 upper-cased (empty when absent) and what they select.
struct CommandLine {
  std::string first;       // upper-cased; the selection dialog's m_strCmdLine
  std::string second;      // upper-cased
  std::string first_raw;   // as typed: "/4k" is compared case-sensitively
  bool has_first = false;  // at least one argument
  LogMode log_mode = LogMode::kNone;
  // Second argument "SCR", whatever the first: the update runs on the main
  // thread without a progress window.
  bool main_thread_update = false;
};

// `arguments` as AppHost::Arguments gives them (element 0 the program);
// `upper` upper-cases one argument.
template <typename UpperCase>
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, UpperCase upper) {
  CommandLine line;
  if (arguments.size() < 2) return line;
  line.has_first = true;
  line.first_raw = arguments[1];
  line.first = upper(arguments[1]);
  if (arguments.size() >= 3) line.second = upper(arguments[2]);
  if (line.first == kLogOption) {
    if (line.second == kLogToFile) {
      line.log_mode = LogMode::kFile;
    } else if (line.second == kLogToScreen) {
      line.log_mode = LogMode::kScreen;
    } else {
      line.log_mode = LogMode::kBadParameter;
    }
  }
  line.main_thread_update = line.second == kLogToScreen;
  return line;
}

}  // namespace odflash
