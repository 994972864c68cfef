// The odflash program without its bindings: the command line parsed, the
// command run against the ports of `env`, the exit code returned.
#pragma once

#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/options.h"

namespace odflash::cli {

// `args` without the program name.
int RunOdflash(const std::vector<std::string>& args, Environment& env);

// The commands, on an SG_IO system already chosen (the kernel, a trace
// recorder around it, or a replay).
int RunDrives(const Options& options, Environment& env, SgIoSystem& sg);
int RunCheck(const Options& options, Environment& env, SgIoSystem& sg);
int RunUpdate(const Options& options, Environment& env, SgIoSystem& sg);
// update --all: every matching drive at once (called by RunUpdate).
int RunUpdateAll(const Options& options, Environment& env, SgIoSystem& sg);

}  // namespace odflash::cli
