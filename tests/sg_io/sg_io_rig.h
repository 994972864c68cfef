// The SG_IO back end over the kernel-like fake and one virtual drive.
#pragma once

#include <string>

#include "scsi/sg_io_transport_linux.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_sg_io_linux.h"
#include "sim/virtual_drive.h"

namespace odflash::testing {

// Identity given to every drive the SG_IO tests register with the fake; sysfs-style tests expect
// the same vendor and model text.
inline sim::DriveIdentity SgTestIdentity() {
  sim::DriveIdentity identity;
  identity.vendor = "ODVENDOR";
  identity.product = "CD-RW TESTDRIVE";
  identity.revision = "1.10";
  identity.model = "CDRW-4012A";
  identity.version = "110B";
  return identity;
}

// Members are built in declaration order, so drive and kernel exist before sg and transport take
// references to them. The constructor body runs after all four are built and registers the drive
// as sg1, with peripheral type 5 and block name sr0.
struct SgRig {
  SgRig() { sg.AddDevice("sg1", &drive, 5, "sr0"); }
  // Opens sg1 for shared use, not exclusive use, and ignores the message; returns true only for
  // kOpened.
  bool Ready() { return transport.Open("/dev/sg1", false, nullptr) == SgOpenResult::kOpened; }

  sim::VirtualDrive drive{SgTestIdentity()};
  sim::FakeKernel kernel;
  sim::FakeSgIo sg{kernel};
  SgIoTransport transport{sg, kernel};
};

}  // namespace odflash::testing
