// The Linux SCSI generic driver for native tests: SCSI generic devices backed
// by virtual drives, answered the way the kernel answers SG_IO (status and
// masked status, host and driver status, the sense length written, the
// residual count, duration and info), its exclusive-open rule, and failures
// injected at the kernel's level: ioctl errors, host and driver errors, short
// transfers, refused opens, a drive without CAP_SYS_RAWIO and a drive that
// drops off the bus after the update order and comes back under a new name.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scsi/sg_io_port_linux.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/virtual_drive.h"

namespace odflash::sim {

// One SG_IO call as the fake received it.
struct SgIoLogEntry {
  int fd = -1;
  std::string device;  // the device's name at the time ("sg1")
  int interface_id = 0;
  int dxfer_direction = 0;
  uint8_t cmd_len = 0;
  uint8_t cdb[16] = {};
  uint32_t dxfer_len = 0;
  uint8_t mx_sb_len = 0;
  uint32_t timeout = 0;
  bool reached_drive = false;
};

// A failure the fake kernel gives the next SG_IO calls instead of (or on
// top of) the drive's own answer.
struct SgInjection {
  enum Kind {
    kErrno,         // the ioctl fails with `value` as errno; nothing reaches the drive
    kHostStatus,    // host status `value`; nothing reaches the drive
    kDriverStatus,  // driver status `value` after the drive ran the command
    kScsiStatus,    // SCSI status `value` (no sense) instead of the drive's answer
    kShortBy,       // the drive ran the command, `value` bytes fewer were moved
  };
  Kind kind = kErrno;
  int value = 0;
  int times = 1;
  int only_opcode = -1;  // >= 0: only commands with this operation code count
};

// Several threads may call it at once, as they may call the kernel (update
// --all): the bookkeeping is under a lock, the drives run outside it, so
// drives with a latency work side by side.
class FakeSgIo : public SgIoSystem {
 public:
  // `kernel` is the clock a hung command advances by its time-out.
  explicit FakeSgIo(FakeKernel& kernel);

  // SgIoSystem
  std::vector<SgDeviceEntry> ListDevices() override;
  int Open(const std::string& path, bool exclusive, int* error) override;
  void Close(int fd) override;
  int SgIo(int fd, sg_io_hdr_t* header) override;

  // --- Set-up -------------------------------------------------------------
  // A device /dev/<name> (e.g. "sg1") backed by `drive`, with the peripheral
  // type sysfs reports and its block device name ("sr0"), if any.
  void AddDevice(const std::string& name, VirtualDrive* drive, int type = 5,
                 const std::string& block = "");
  // Opens of the device fail with `error` (EACCES, ENOENT, ...).
  void FailOpen(const std::string& name, int error);
  // Another program has the device open (exclusively or not).
  void HoldByOtherProgram(const std::string& name, bool exclusive);
  // Without CAP_SYS_RAWIO the kernel lets INQUIRY through and refuses
  // every vendor command with EPERM.
  void DenyRawIo(bool deny);
  void Inject(const SgInjection& injection);
  // After the next update order the device answers good on, it drops off
  // the bus: its open descriptors answer ENODEV, it is missing from
  // `absent_listings` listings, and then comes back as `new_name`.
  void DropOffAfterUpdateOrder(const std::string& name, int absent_listings,
                               const std::string& new_name);
  // Called with the command bytes before each SG_IO call is answered.
  void SetCommandHook(std::function<void(const uint8_t* cdb)> hook);

  // --- Observations -------------------------------------------------------
  const std::vector<SgIoLogEntry>& log() const { return log_; }
  int open_descriptors() const;
  std::vector<std::string> opened_paths() const { return opened_paths_; }
  std::vector<bool> opened_exclusive() const { return opened_exclusive_; }
  int listings() const { return listings_; }

 private:
  struct Device {
    std::string name;
    VirtualDrive* drive = nullptr;
    int type = 5;
    std::string block;
    int open_error = 0;
    bool held_by_other = false;
    bool held_exclusive = false;
    int generation = 0;  // bumped when the device drops off
    bool drop_after_update = false;
    int absent_listings = 0;
    std::string new_name;
    int absent_left = 0;
  };
  struct OpenFile {
    int fd = -1;
    size_t device = 0;
    int generation = 0;
    bool exclusive = false;
  };

  Device* DeviceByPath(const std::string& path, size_t* index);
  OpenFile* FileOf(int fd);
  bool TakeInjection(SgInjection::Kind kind, uint8_t opcode, int* value);

  int SgIoLocked(int fd, sg_io_hdr_t* header, std::unique_lock<std::recursive_mutex>& lock);

  // Recursive: a command hook may look at the fake.
  mutable std::recursive_mutex mutex_;
  FakeKernel& kernel_;
  std::vector<Device> devices_;
  std::vector<OpenFile> files_;
  int next_fd_ = 3;
  bool deny_raw_io_ = false;
  std::deque<SgInjection> injections_;
  std::function<void(const uint8_t*)> hook_;
  std::vector<SgIoLogEntry> log_;
  std::vector<std::string> opened_paths_;
  std::vector<bool> opened_exclusive_;
  int listings_ = 0;
};

}  // namespace odflash::sim
