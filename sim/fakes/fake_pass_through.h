// The system's device-setup and pass-through services for native tests: a
// list of CD-ROM interfaces backed by virtual drives, failures of the set,
// of detail records, of opens and of ioctl calls with chosen error codes,
// and a log of every pass-through record exactly as it was sent. A call
// that goes through hands the record back the way a real driver does:
// status, sense, and the transfer and sense lengths rewritten to what was
// moved and returned. A failed call leaves the record untouched.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scsi/passthrough_port.h"
#include "scsi/request_block.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/virtual_drive.h"

namespace odflash::sim {

// System error codes the fake reports.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;

struct PassThroughLogEntry {
  OsHandle handle = nullptr;
  uint32_t code = 0;
  uint32_t length = 0;
  PassThroughRecord record{};  // copy of the buffer as it was handed over
};

class FakePassThrough : public PassThroughPort {
 public:
  // `kernel` is the clock a hung command advances by its time-out.
  explicit FakePassThrough(FakeKernel& kernel);

  // PassThroughPort
  bool OpenInterfaceSet() override;
  bool EnumInterface(uint32_t index) override;
  bool GetInterfacePath(uint32_t index, std::string* path) override;
  void CloseInterfaceSet() override;
  OsHandle OpenDevice(const std::string& path) override;
  bool DeviceIoControl(OsHandle device, uint32_t code, void* buffer, uint32_t length,
                       uint32_t* returned) override;
  uint32_t GetLastError() override;
  bool FormatSystemMessage(uint32_t code, std::string* text, uint32_t* error_of_format) override;

  // --- Set-up -------------------------------------------------------------
  // Adds an interface in enumeration order and returns its index. A null
  // drive opens, but every ioctl to it fails with kErrorGenFailure.
  uint32_t AddInterface(const std::string& path, VirtualDrive* drive);
  void FailInterfaceSet(bool fail);
  void FailInterfaceDetail(uint32_t index);
  void FailOpen(uint32_t index, uint32_t error = kErrorFileNotFound);
  // The next `times` ioctl calls fail with `error` (queued after earlier
  // failures); the record is logged but not handed to the drive.
  void FailIoctl(uint32_t error, int times = 1);
  // System texts: by default every code has the text "System error <code>.";
  // these replace it, or make the code one the system has no text for.
  void SetSystemText(uint32_t code, const std::string& text);
  void SetNoSystemText(uint32_t code, uint32_t error_of_format);

  // --- Observations -------------------------------------------------------
  const std::vector<PassThroughLogEntry>& log() const { return log_; }
  // The handle the last successful open of interface `index` returned, or null.
  OsHandle HandleOf(uint32_t index) const;
  const std::vector<std::string>& opened_paths() const { return opened_paths_; }
  bool interface_set_open() const { return set_open_; }
  int interface_set_opens() const { return set_opens_; }

 private:
  struct Interface {
    std::string path;
    VirtualDrive* drive = nullptr;
    bool detail_fails = false;
    bool open_fails = false;
    uint32_t open_error = 0;
    OsHandle handle = nullptr;
  };
  struct IoctlFailure {
    uint32_t error;
    int remaining;
  };

  Interface* InterfaceOfHandle(OsHandle handle);

  FakeKernel& kernel_;
  std::vector<Interface> interfaces_;
  bool fail_set_ = false;
  bool set_open_ = false;
  int set_opens_ = 0;
  uintptr_t next_handle_ = 0x7000;
  std::deque<IoctlFailure> ioctl_failures_;
  std::map<uint32_t, std::string> texts_;
  std::map<uint32_t, uint32_t> no_text_;
  uint32_t last_error_ = 0;
  std::vector<PassThroughLogEntry> log_;
  std::vector<std::string> opened_paths_;
};

}  // namespace odflash::sim
