// The exit codes of odflash, one per outcome. --help and the man page list
// them; scripts rely on them, so a code never changes its meaning.
#pragma once

namespace odflash::cli {

enum ExitCode {
  kExitOk = 0,               // done (for update: programmed and confirmed, or rehearsed)
  kExitFailure = 1,          // an internal failure no other code describes
  kExitUsage = 2,            // bad command line, or several drives and no way to ask
  kExitPackage = 3,          // the package is damaged or cannot be read
  kExitNoDrive = 4,          // no optical drive (or not the one named)
  kExitNoMatch = 5,          // no image of the package fits the drive (or not that version)
  kExitRefused = 6,          // the user said no, no terminal and no --yes, or the DOS-only rule
  kExitPermission = 7,       // the drive cannot be opened or its vendor commands are refused
  kExitBusy = 8,             // another program has the drive open
  kExitWrite = 9,            // writing into the drive's buffer failed
  kExitReadBack = 10,        // reading a chunk back failed
  kExitCompare = 11,         // a chunk read back differed from what was written
  kExitUpdateOrder = 12,     // the drive refused the update order
  kExitWrongVersion = 13,    // after the update the drive reports another version, or is gone
  kExitInterrupted = 14,     // stopped by a signal before the update order: nothing programmed
  kExitOnBattery = 15,       // on battery power without --force-battery
  kExitSomeDrivesFailed = 16,  // --all: at least one drive was not updated (the table says which)
};

// One line per code, for --help and the man page.
const char* ExitCodeTable();

}  // namespace odflash::cli
