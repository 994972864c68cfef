// Every optical drive present, opened shared for a moment and asked who it
// is, the same two questions the Windows program asks.
#pragma once

#include <string>
#include <vector>

#include "package/drive_identity.h"
#include "scsi/sg_io_transport_linux.h"

namespace odflash::cli {

struct SurveyedDrive {
  SgDeviceEntry entry;
  bool identified = false;   // both questions were asked
  DriveInfo info;            // zeros where the drive did not answer
  bool permission = false;   // the open or a vendor command was refused for rights
  bool busy = false;         // another program holds the drive exclusively
  std::string error;         // why the drive could not be asked, or empty
};

std::vector<SurveyedDrive> SurveyDrives(SgIoTransport& transport);

// "/dev/sg1 (/dev/sr0)", or the generic path alone.
std::string DeviceLabel(const SgDeviceEntry& entry);

// True when `name` is the drive's generic or block device path.
bool NamesDevice(const SgDeviceEntry& entry, const std::string& name);

}  // namespace odflash::cli
