// A device layer over fake ports and one virtual drive, on either back end.
#pragma once

#include <string>

#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_aspi.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/fakes/scripted_message_box.h"
#include "sim/virtual_drive.h"
#include "tests/scsi/packed_field.h"

namespace odflash::testing {

enum class Backend { kAspi, kPassThrough };

inline std::string BackendName(Backend backend) {
  return backend == Backend::kAspi ? "Aspi" : "PassThrough";
}

inline sim::DriveIdentity TestIdentity() {
  sim::DriveIdentity identity;
  identity.vendor = "ODVENDOR";
  identity.product = "CD-RW TESTDRIVE ";
  identity.revision = "1.10";
  identity.model = "CDRW-4012A";
  identity.version = "110B";
  return identity;
}

// The ASPI device sits at adapter 0, target 2 so that a wrong address shows.
constexpr uint8_t kRigAdapter = 0;
constexpr uint8_t kRigTarget = 2;

struct TransportRig {
  explicit TransportRig(Backend backend_in) : backend(backend_in) {
    if (backend == Backend::kAspi) {
      kernel.SetPlatformId(kPlatformWin32Windows);
      sim::AspiDevice device;
      device.adapter = kRigAdapter;
      device.target = kRigTarget;
      device.drive = &drive;
      aspi.AddDevice(device);
    } else {
      kernel.SetPlatformId(kPlatformWin32Nt);
      pass_through.AddInterface("\\\\?\\ide#cdromtest#0", &drive);
    }
  }

  // Discovers the one drive and selects it.
  bool Ready() { return transport.InitScsiTransport() == 1 && transport.SelectDevice(0) == 1; }

  Backend backend;
  sim::VirtualDrive drive{TestIdentity()};
  sim::FakeKernel kernel;
  sim::FakeAspi aspi{kernel};
  sim::FakePassThrough pass_through{kernel};
  sim::ScriptedMessageBox boxes;
  ScsiTransport transport{kernel, aspi, pass_through, boxes};
};

}  // namespace odflash::testing
