// The command line of odflash: three commands and their options.
#pragma once

#include <string>
#include <vector>

namespace odflash::cli {

enum class Command { kDrives, kCheck, kUpdate };

struct Options {
  Command command = Command::kDrives;
  std::string package;
  std::string device;
  std::string version;
  bool mode_4k = false;
  bool yes = false;
  bool no_commit = false;
  bool json = false;
  bool force_battery = false;
  bool all = false;    // update every matching drive at once
  std::string trace;   // write a trace of every SG_IO command here
  std::string replay;  // answer SG_IO from this trace instead of the kernel
};

enum class ParseOutcome {
  kRun,   // *options holds the command to run
  kDone,  // help or version was asked for and is in *text: exit 0
  kUsage, // *text holds the error: exit with the usage code
};

// `args` without the program name. Uses CLI11; nothing of it leaks out.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args, Options* options,
                              std::string* text);

}  // namespace odflash::cli
