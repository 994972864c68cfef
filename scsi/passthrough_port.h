// The system's device-setup and SCSI pass-through services as the device
// layer sees them. Production: scsi/passthrough_win32.cpp (SetupDi functions
// loaded at run time, CreateFileA, DeviceIoControl); tests:
// sim/fake_passthrough.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel_port.h"

namespace odflash {

class PassThroughPort {
 public:
  virtual ~PassThroughPort() = default;

  // Takes a snapshot of the present CD-ROM device interfaces. False when the
  // set cannot be obtained.
  virtual bool OpenInterfaceSet() = 0;
  // True when the snapshot has an interface at `index` (enumeration stops at
  // the first false).
  virtual bool EnumInterface(uint32_t index) = 0;
  // Device path of the interface at `index`; false when its detail record
  // cannot be read.
  virtual bool GetInterfacePath(uint32_t index, std::string* path) = 0;
  virtual void CloseInterfaceSet() = 0;

  // Opens a device path for reading and writing, shared. Null on failure.
  virtual OsHandle OpenDevice(const std::string& path) = 0;

  // DeviceIoControl with the same buffer as input and output.
  virtual bool DeviceIoControl(OsHandle device, uint32_t code, void* buffer, uint32_t length,
                               uint32_t* returned) = 0;

  virtual uint32_t GetLastError() = 0;
  // System text of an error code; false (and *error_of_format set) when the
  // system has no text for it.
  virtual bool FormatSystemMessage(uint32_t code, std::string* text, uint32_t* error_of_format) = 0;
};

}  // namespace odflash
