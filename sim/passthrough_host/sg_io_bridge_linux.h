// The Linux side of the pass-through host: one SG_IO call, and the address
// query, as the kernel's SCSI generic driver would answer them on the
// simulated drive's device file.
#pragma once

#include <scsi/sg.h>

#include <cstddef>

#include "sim/passthrough_host/pass_through_host.h"

namespace odflash::sim {

// The major device number the device files report: SCSI CD-ROM ("sr").
constexpr unsigned kScsiCdromMajor = 11;

// Runs the request of `header` on `drive` and fills in its status, sense,
// residue and driver fields. 0, or -1 with *error set: ETIME when the drive
// never completed the command (the driver's time-out), EINVAL for a header
// the driver would refuse.
int AnswerSgIo(SimPassThroughHost& host, size_t drive, sg_io_hdr_t* header, int* error);

// SCSI_IOCTL_GET_IDLUN: two ints, the address packed as
// target | lun << 8 | channel << 16 | host << 24, and a host id.
struct IdLun {
  int dev_id;
  int host_unique_id;
};
void AnswerGetIdLun(const ScsiAddress& address, IdLun* out);

}  // namespace odflash::sim
