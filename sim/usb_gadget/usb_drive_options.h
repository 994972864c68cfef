// The command line of odflash-usb-drive.
#pragma once

#include <string>

namespace odflash::sim {

struct UsbDriveOptions {
  std::string ffs;          // where the function's FunctionFS instance is mounted
  std::string drives;       // the drive description
  size_t drive = 0;         // which drive line (from 0) this device serves
  std::string trace;        // the drive's own record (default: beside the description)
  std::string state_dir;    // the state files' folder (default: beside the description)
  std::string udc_file;     // the gadget's UDC file in configfs
  std::string udc;          // the controller the gadget is bound to
  long unplug_after_writes = -1;  // leave the bus for good after that many buffer writes
  unsigned restart_ms = 1000;     // time off the bus when the drive restarts after programming
};

// False with *exit_code (0 after --help) when the program should end; the
// parser has then printed its message.
bool ParseUsbDriveOptions(int argc, char** argv, UsbDriveOptions* options, int* exit_code);

}  // namespace odflash::sim
