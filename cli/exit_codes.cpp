/*
 * Holds the help text for the exit codes: one numbered line per code from 0 to 16, with long
 * meanings wrapped onto indented lines, returned as one static string for --help and the man page.
 */
#include "cli/exit_codes.h"

namespace odflash::cli {

const char* ExitCodeTable() {
  // The numbers are written out by hand and must match the ExitCode enum; the literal has static
  // storage, so callers may keep the pointer.
  return "Exit codes:\n"
         "   0  done: the drive was updated and reports the new version (or, with\n"
         "      --no-commit, the whole transfer was rehearsed)\n"
         "   1  internal failure\n"
         "   2  usage: bad command line, or several drives match and none was chosen\n"
         "   3  the package is damaged or cannot be read\n"
         "   4  no optical drive found (or not the one named with --device)\n"
         "   5  no image of the package fits the drive (or not the version asked for)\n"
         "   6  refused: by the user, for want of a terminal without --yes, or because\n"
         "      the drive must be updated in DOS\n"
         "   7  permission: the drive cannot be opened, or its vendor commands need root\n"
         "      or CAP_SYS_RAWIO\n"
         "   8  the drive is busy: another program has it open\n"
         "   9  writing into the drive's buffer failed\n"
         "  10  reading the drive's buffer back failed\n"
         "  11  the data read back differed from the data written\n"
         "  12  the drive refused the update order\n"
         "  13  after the update the drive reports another version, or did not come back\n"
         "  14  interrupted by a signal before the update order: nothing was programmed\n"
         "  15  running on battery power (use --force-battery to go on)\n"
         "  16  update --all: at least one drive was not updated; the summary table\n"
         "      gives each drive's result (the drives that succeeded stay updated)\n";
}

}  // namespace odflash::cli
