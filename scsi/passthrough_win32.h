// The device-setup and SCSI pass-through services of Windows NT and later.
// Windows 95 has no device-setup library, so its functions are looked up at
// run time in SETUPAPI.DLL (by its full path in the system directory); a
// static import would stop the program loading there. The object owns the
// interface set, the library and every device it opened, and releases them
// when it goes (the owner keeps it for the run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scsi/passthrough_port.h"

namespace odflash {

class Win32PassThrough : public PassThroughPort {
 public:
  Win32PassThrough() = default;
  ~Win32PassThrough() override;
  Win32PassThrough(const Win32PassThrough&) = delete;
  Win32PassThrough& operator=(const Win32PassThrough&) = delete;

  // The present CD-ROM device interfaces (class GUID_DEVINTERFACE_CDROM).
  bool OpenInterfaceSet() override;
  bool EnumInterface(uint32_t index) override;
  bool GetInterfacePath(uint32_t index, std::string* path) override;
  void CloseInterfaceSet() override;

  OsHandle OpenDevice(const std::string& path) override;
  bool DeviceIoControl(OsHandle device, uint32_t code, void* buffer, uint32_t length,
                       uint32_t* returned) override;

  uint32_t GetLastError() override;
  // FormatMessageA from the system table, language 0, into 80 characters.
  bool FormatSystemMessage(uint32_t code, std::string* text, uint32_t* error_of_format) override;

 private:
  // The interface record of the device-setup library (32-bit layout).
  struct InterfaceData {
    uint32_t cbSize;
    uint8_t InterfaceClassGuid[16];
    uint32_t Flags;
    uintptr_t Reserved;
  };
#if UINTPTR_MAX == 0xFFFFFFFFu
  static_assert(sizeof(InterfaceData) == 28, "the interface record is 28 bytes");
#endif

  bool LoadSetupLibrary();

  void* setup_library_ = nullptr;
  bool setup_tried_ = false;
  void* interface_set_ = nullptr;
  // Interface records by enumeration index, as the last EnumInterface calls
  // left them; `valid` marks the indices that were found.
  std::vector<InterfaceData> interfaces_;
  std::vector<bool> valid_;
  std::vector<OsHandle> open_devices_;

  using AnyFn = void (*)();
  AnyFn get_class_devs_ = nullptr;
  AnyFn enum_interfaces_ = nullptr;
  AnyFn get_interface_detail_ = nullptr;
  AnyFn destroy_info_list_ = nullptr;
};

}  // namespace odflash
