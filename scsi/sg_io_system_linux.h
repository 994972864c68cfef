// The real SCSI generic driver: devices from /sys/class/scsi_generic, opens
// of /dev/sgN, and ioctl(SG_IO). The roots are parameters so that the sysfs
// reading can be checked against a tree a test builds.
#pragma once

#include <string>
#include <vector>

#include "scsi/sg_io_port_linux.h"

namespace odflash {

class LinuxSgIoSystem : public SgIoSystem {
 public:
  explicit LinuxSgIoSystem(std::string sysfs_root = "/sys", std::string dev_root = "/dev")
      : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {}

  std::vector<SgDeviceEntry> ListDevices() override;
  int Open(const std::string& path, bool exclusive, int* error) override;
  void Close(int fd) override;
  int SgIo(int fd, sg_io_hdr_t* header) override;

 private:
  std::string sysfs_root_;
  std::string dev_root_;
};

}  // namespace odflash
