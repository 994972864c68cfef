// A SCSI generic driver whose every answer comes from the fuzzer's input:
// the ioctl's error, SCSI status, host and driver status, residual count,
// the sense bytes and the data a command returns. It keeps the kernel's own
// promises (no more sense than the sense buffer holds, no more data than
// the transfer asked for); everything inside them is the drive's to choose.
#pragma once

#include <cerrno>
#include <cstring>

#include "fuzz/fuzz_bytes.h"
#include "scsi/sg_io_port_linux.h"

namespace odflash::fuzz {

class FuzzSgIo : public SgIoSystem {
 public:
  explicit FuzzSgIo(FuzzBytes& input) : input_(input) {}

  std::vector<SgDeviceEntry> ListDevices() override {
    SgDeviceEntry entry;
    entry.name = "sg0";
    entry.generic_path = "/dev/sg0";
    entry.peripheral_type = 5;
    return {entry};
  }
  int Open(const std::string&, bool, int*) override { return 3; }
  void Close(int) override {}

  int SgIo(int, sg_io_hdr_t* header) override {
    const uint8_t choice = input_.Byte();
    // One answer in eight is a failed ioctl, among the errors that matter.
    if ((choice & 0x07) == 0x07) {
      static const int kErrors[] = {EPERM, EACCES, EBUSY, ENODEV, ENXIO, EIO, EINVAL, ENOMEM};
      return kErrors[(choice >> 3) & 0x07];
    }
    header->status = input_.Byte();
    header->masked_status = static_cast<unsigned char>(header->status >> 1);
    header->host_status = input_.Byte() & ((choice & 0x08) ? 0xFF : 0x00);
    header->driver_status = input_.Byte() & ((choice & 0x10) ? 0xFF : 0x00);
    const uint8_t sense_length = input_.Byte();
    header->sb_len_wr = sense_length <= header->mx_sb_len ? sense_length : header->mx_sb_len;
    if (header->sbp != nullptr) input_.Take(header->sbp, header->sb_len_wr);
    uint32_t moved = 0;
    if (header->dxfer_direction == SG_DXFER_FROM_DEV && header->dxferp != nullptr) {
      moved = static_cast<uint32_t>(input_.Take(header->dxferp, header->dxfer_len));
    } else if (header->dxfer_direction == SG_DXFER_TO_DEV) {
      moved = header->dxfer_len;
    }
    header->resid = (choice & 0x20) ? static_cast<int>(input_.Word()) : static_cast<int>(header->dxfer_len - moved);
    header->duration = input_.Byte();
    header->info = (header->status != 0 || header->host_status != 0 || header->driver_status != 0) ? 1 : 0;
    return 0;
  }

 private:
  FuzzBytes& input_;
};

}  // namespace odflash::fuzz
