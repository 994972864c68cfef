// The Linux SCSI generic driver as the SG_IO back end sees it: the list of
// SCSI generic devices from sysfs, opening one, the SG_IO ioctl with the
// kernel's own header, and closing. Production: scsi/sg_io_system_linux.cpp;
// tests: sim/fakes/fake_sg_io.h, which answers like the kernel; the trace
// replay of the command-line program answers from a recorded session.
#pragma once

#include <scsi/sg.h>

#include <string>
#include <vector>

namespace odflash {

// One SCSI generic device as sysfs describes it.
struct SgDeviceEntry {
  std::string name;           // "sg1"
  std::string generic_path;   // "/dev/sg1"
  std::string block_path;     // "/dev/sr0", or empty when the system has none
  int peripheral_type = -1;   // INQUIRY byte 0 as the kernel read it; 5 = CD/DVD
  std::string sysfs_vendor;   // what the kernel read at probe time (trimmed)
  std::string sysfs_model;
  std::string sysfs_revision;
};

// Errors are the kernel's errno values (EACCES, EPERM, EBUSY, ENODEV, ...).
class SgIoSystem {
 public:
  virtual ~SgIoSystem() = default;
  // Every SCSI generic device present now, ordered by number.
  virtual std::vector<SgDeviceEntry> ListDevices() = 0;
  // Opens for reading and writing without waiting; `exclusive` asks the sg
  // driver to keep every other program out (and fails with EBUSY when
  // another program has the device open). A descriptor >= 0, or -1 and
  // *error.
  virtual int Open(const std::string& path, bool exclusive, int* error) = 0;
  virtual void Close(int fd) = 0;
  // ioctl(fd, SG_IO, header): 0, or the errno of a failed call. The kernel
  // writes status, masked status, host and driver status, the sense length
  // written, the residual count, the duration and info into *header.
  virtual int SgIo(int fd, sg_io_hdr_t* header) = 0;
};

}  // namespace odflash
