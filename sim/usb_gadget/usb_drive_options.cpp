// CLI11 reports through exceptions: they stay inside this file.
#include "sim/usb_gadget/usb_drive_options.h"

#include <CLI/CLI.hpp>

namespace odflash::sim {

// Fills *o from the command line. Options not given keep the defaults already in *o, and --ffs,
// --drives, --udc-file and --udc must be present.
bool ParseUsbDriveOptions(int argc, char** argv, UsbDriveOptions* o, int* exit_code) {
  CLI::App app(
      "A virtual drive of a description file served as a USB mass-storage device (bulk-only "
      "transport) through FunctionFS. After a successful update order the drive leaves the bus "
      "and comes back, as a USB drive does when it restarts on its new firmware.",
      "odflash-usb-drive");
  app.add_option("--ffs", o->ffs, "Where the function's FunctionFS instance is mounted")->required();
  app.add_option("--drives", o->drives, "The drive description file")->required();
  app.add_option("--drive", o->drive, "The drive line to serve (from 0)");
  app.add_option("--trace", o->trace, "The drive's record: one line per command");
  app.add_option("--state-dir", o->state_dir, "Folder of the drives' state files");
  app.add_option("--udc-file", o->udc_file, "The gadget's UDC file in configfs")->required();
  app.add_option("--udc", o->udc, "The controller the gadget is bound to")->required();
  app.add_option("--unplug-after-writes", o->unplug_after_writes,
                 "Leave the bus for good after this many buffer writes (a pulled cable)");
  app.add_option("--restart-ms", o->restart_ms,
                 "Time off the bus when the drive restarts after programming");
  // A parse error or --help surfaces as a CLI11 exception. app.exit prints its message and gives
  // the exit code, which the caller then returns.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    *exit_code = app.exit(e);
    return false;
  }
  return true;
}

}  // namespace odflash::sim
