// How the simulated CD-ROM drives appear to a Windows program on the
// pass-through road under Wine: one device interface of the CD-ROM class per
// CD-ROM drive of the description (INQUIRY type 5), in description order,
// registered in the prefix's registry the way the device-setup library reads
// it, and a name in the prefix's dosdevices folder that links to the
// drive's device file, on which the preload library answers SG_IO.
//
//   instance  SCSI\CDROM&ODFLASH_SIM\<nn>&<adapter>&<target>&<lun>
//   link      \\?\SCSI#CDROM&ODFLASH_SIM#<nn>&<adapter>&<target>&<lun>#{53f56308-...}
//   file      odflash-cdrom-<drive line>.dev beside the description
//
// nn is the interface's position (two digits): the registry lists the
// interfaces in name order, which is then the description's order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/drive_description.h"

namespace odflash::sim {

constexpr char kCdromInterfaceClass[] = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kCdromSetupClass[] = "{4d36e965-e325-11ce-bfc1-08002be10318}";
constexpr char kInstancePrefix[] = "SCSI\\CDROM&ODFLASH_SIM";

struct CdromInterface {
  size_t drive = 0;            // index of the drive line
  std::string instance_id;     // device instance under Enum
  std::string symbolic_link;   // the device path the program opens
  std::string dosdevice_name;  // the link's name in dosdevices (lower case)
  std::string device_file;     // the regular file the link points to
  // A drive line with open_error: its link is not made, so opening the
  // device path fails (with "file not found", whatever code was given).
  bool opens = true;
};

// `description_path` places the device files (beside it).
std::vector<CdromInterface> CdromInterfaces(const DriveDescription& description,
                                            const std::string& description_path);

// The device file of drive line `drive`.
std::string DeviceFileOf(const std::string& description_path, size_t drive);

// A registry file (REGEDIT4) that first removes every CD-ROM interface and
// simulated instance a previous set-up left, then registers `interfaces`.
// With no interfaces it only removes.
std::string CdromRegistryFile(const std::vector<CdromInterface>& interfaces);

}  // namespace odflash::sim
