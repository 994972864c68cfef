/*
 * Simulates the Linux SCSI generic layer: listing devices, opening them as descriptors, and
 * answering SG_IO headers from virtual drives. All bookkeeping sits under a recursive mutex, which
 * SgIoLocked releases only around the drive's Execute. Each device carries a generation that every
 * open records. A good update order on a device armed to drop off bumps the generation, so older
 * descriptors get ENODEV, while ListDevices hides the device for a set number of listings and then
 * renames it. Injections are consumed in queue order, matched by kind and an optional opcode.
 */
#include "sim/fakes/fake_sg_io_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/host_request.h"

namespace odflash::sim {

namespace {

constexpr uint8_t kOpInquiry = 0x12;
constexpr int kHostTimeOut = 0x03;  // DID_TIME_OUT
constexpr int kDriverSense = 0x08;  // DRIVER_SENSE
// SG_IO accepts command blocks of 6 to 16 bytes; anything else gets EMSGSIZE.
constexpr int kMaxCdbLength = 16;
constexpr int kMinCdbLength = 6;
constexpr uint8_t kFixedSenseLength = 18;

bool IsUpdateOrder(const uint8_t* cdb) {
  // Relies on the drive's own classification of the command bytes.
  return VirtualDrive::Classify(cdb) == CommandKind::kUpdateOrder;
}

}  // namespace

FakeSgIo::FakeSgIo(FakeKernel& kernel) : kernel_(kernel) {}

void FakeSgIo::AddDevice(const std::string& name, VirtualDrive* drive, int type,
                         const std::string& block) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Device device;
  device.name = name;
  device.drive = drive;
  device.type = type;
  device.block = block;
  devices_.push_back(device);
}

void FakeSgIo::FailOpen(const std::string& name, int error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Device& d : devices_) {
    // Applies to every device of that name; an error of 0 restores normal opens.
    if (d.name == name) d.open_error = error;
  }
}

void FakeSgIo::HoldByOtherProgram(const std::string& name, bool exclusive) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Device& d : devices_) {
    if (d.name != name) continue;
    d.held_by_other = true;
    d.held_exclusive = exclusive;
  }
}

void FakeSgIo::DenyRawIo(bool deny) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  deny_raw_io_ = deny;
}

void FakeSgIo::Inject(const SgInjection& injection) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An injection with times 0 is dropped. A negative times never runs out, because TakeInjection
  // counts down only positive values.
  if (injection.times != 0) injections_.push_back(injection);
}

void FakeSgIo::DropOffAfterUpdateOrder(const std::string& name, int absent_listings,
                                       const std::string& new_name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Device& d : devices_) {
    if (d.name != name) continue;
    d.drop_after_update = true;
    d.absent_listings = absent_listings;
    d.new_name = new_name;
  }
}

void FakeSgIo::SetCommandHook(std::function<void(const uint8_t*)> hook) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<SgDeviceEntry> FakeSgIo::ListDevices() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++listings_;
  std::vector<SgDeviceEntry> entries;
  for (Device& d : devices_) {
    // Each listing consumes one absence. With absent_listings 2, the next two listings omit the
    // device and the third shows it.
    if (d.absent_left > 0) {
      --d.absent_left;
      continue;
    }
    // A dropped device takes its new name at the first listing in which it is present again, or at
    // once when absent_listings was 0.
    if (!d.new_name.empty() && d.generation > 0) {
      d.name = d.new_name;  // back on the bus under the name it got now
      d.new_name.clear();
    }
    SgDeviceEntry entry;
    entry.name = d.name;
    entry.generic_path = "/dev/" + d.name;
    entry.block_path = d.block.empty() ? "" : "/dev/" + d.block;
    entry.peripheral_type = d.type;
    if (d.drive != nullptr) {
      entry.sysfs_vendor = d.drive->identity().vendor;
      entry.sysfs_model = d.drive->identity().product;
      entry.sysfs_revision = d.drive->identity().revision;
    }
    entries.push_back(entry);
  }
  return entries;
}

FakeSgIo::Device* FakeSgIo::DeviceByPath(const std::string& path, size_t* index) {
  for (size_t i = 0; i < devices_.size(); ++i) {
    Device& d = devices_[i];
    // Matching uses the current name, so a device is reachable by its new path only once a listing
    // has renamed it.
    if ("/dev/" + d.name != path || d.absent_left > 0) continue;
    // A device that dropped off and is not back yet has no node.
    if (d.generation > 0 && !d.new_name.empty()) continue;
    *index = i;
    return &d;
  }
  return nullptr;
}

int FakeSgIo::Open(const std::string& path, bool exclusive, int* error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_t index = 0;
  Device* device = DeviceByPath(path, &index);
  // Checks run in this order: missing node, injected open error, another program's hold, then this
  // fake's own descriptors. A hold conflicts when either side is exclusive. Descriptors opened
  // before a drop carry an old generation and block nothing.
  int failure = 0;
  if (device == nullptr) {
    failure = ENOENT;
  } else if (device->open_error != 0) {
    failure = device->open_error;
  } else if (device->held_by_other && (exclusive || device->held_exclusive)) {
    failure = EBUSY;
  } else {
    for (const OpenFile& f : files_) {
      if (f.device == index && f.generation == device->generation && (exclusive || f.exclusive)) {
        failure = EBUSY;
      }
    }
  }
  if (failure != 0) {
    if (error != nullptr) *error = failure;
    return -1;
  }
  OpenFile file;
  // Descriptors start at 3 and are never reused.
  file.fd = next_fd_++;
  file.device = index;
  file.generation = device->generation;
  file.exclusive = exclusive;
  files_.push_back(file);
  opened_paths_.push_back(path);
  opened_exclusive_.push_back(exclusive);
  return file.fd;
}

// An unknown descriptor is ignored.
void FakeSgIo::Close(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  files_.erase(std::remove_if(files_.begin(), files_.end(),
                              [fd](const OpenFile& f) { return f.fd == fd; }),
               files_.end());
}

int FakeSgIo::open_descriptors() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(files_.size());
}

FakeSgIo::OpenFile* FakeSgIo::FileOf(int fd) {
  for (OpenFile& f : files_) {
    if (f.fd == fd) return &f;
  }
  return nullptr;
}

// Takes the first matching entry in the queue. An opcode filter skips other commands, and a
// positive count is removed when it reaches zero.
bool FakeSgIo::TakeInjection(SgInjection::Kind kind, uint8_t opcode, int* value) {
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (it->kind != kind) continue;
    if (it->only_opcode >= 0 && it->only_opcode != opcode) continue;
    *value = it->value;
    if (it->times > 0 && --it->times == 0) injections_.erase(it);
    return true;
  }
  return false;
}

int FakeSgIo::SgIo(int fd, sg_io_hdr_t* header) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  return SgIoLocked(fd, header, lock);
}

int FakeSgIo::SgIoLocked(int fd, sg_io_hdr_t* header,
                         std::unique_lock<std::recursive_mutex>& lock) {
  OpenFile* file = FileOf(fd);
  // These two checks come before logging, so a bad descriptor or a null header leaves no log
  // entry. Failures return the errno value itself, and 0 means the header was filled in.
  if (file == nullptr) return EBADF;
  if (header == nullptr) return EFAULT;
  Device& device = devices_[file->device];

  SgIoLogEntry entry;
  entry.fd = fd;
  entry.device = device.name;
  entry.interface_id = header->interface_id;
  entry.dxfer_direction = header->dxfer_direction;
  entry.cmd_len = header->cmd_len;
  if (header->cmdp != nullptr) {
    // At most 16 bytes are copied; a longer cmd_len is still logged as given and then refused
    // below.
    std::memcpy(entry.cdb, header->cmdp, std::min<size_t>(header->cmd_len, kMaxCdbLength));
  }
  entry.dxfer_len = header->dxfer_len;
  entry.mx_sb_len = header->mx_sb_len;
  entry.timeout = header->timeout;
  log_.push_back(entry);
  // An index rather than a reference, since a push_back by another thread can move the entries.
  const size_t logged = log_.size() - 1;  // other threads may grow the log meanwhile

  // Runs under the lock, which the recursive mutex allows to be re-entered. The hook sees every
  // logged command, including those refused below.
  if (hook_) hook_(entry.cdb);

  // What the kernel checks before a command goes anywhere.
  if (header->interface_id != 'S') return ENOSYS;
  if (header->cmdp == nullptr) return EFAULT;
  if (header->cmd_len < kMinCdbLength || header->cmd_len > kMaxCdbLength) return EMSGSIZE;
  DataDirection direction = DataDirection::kNone;
  switch (header->dxfer_direction) {
    case SG_DXFER_NONE: direction = DataDirection::kNone; break;
    case SG_DXFER_TO_DEV: direction = DataDirection::kOut; break;
    case SG_DXFER_FROM_DEV: direction = DataDirection::kIn; break;
    default: return EINVAL;
  }
  // A zero length with a null buffer is allowed.
  if (direction != DataDirection::kNone && header->dxfer_len > 0 && header->dxferp == nullptr) {
    return EFAULT;
  }
  if (file->generation != device.generation) return ENODEV;  // the drive left the bus
  const uint8_t opcode = entry.cdb[0];
  if (deny_raw_io_ && opcode != kOpInquiry) return EPERM;
  int value = 0;
  // An errno injection leaves the header untouched.
  if (TakeInjection(SgInjection::kErrno, opcode, &value)) return value;

  // Cleared before any answer, so no stale output from an earlier call survives.
  header->status = 0;
  header->masked_status = 0;
  header->msg_status = 0;
  header->sb_len_wr = 0;
  header->host_status = 0;
  header->driver_status = 0;
  header->resid = 0;
  header->duration = 0;
  header->info = SG_INFO_OK;

  if (TakeInjection(SgInjection::kHostStatus, opcode, &value)) {
    header->host_status = static_cast<unsigned short>(value);
    // No data moved: the whole transfer is reported as the residual.
    header->resid = static_cast<int>(header->dxfer_len);
    header->info = SG_INFO_CHECK;
    return 0;
  }
  if (device.drive == nullptr) {
    header->host_status = 0x01;  // DID_NO_CONNECT
    header->info = SG_INFO_CHECK;
    return 0;
  }

  const uint64_t started = kernel_.NowMs();
  uint8_t* data = direction == DataDirection::kNone ? nullptr
                                                     : static_cast<uint8_t*>(header->dxferp);
  // With no data direction, neither a buffer nor a length reaches the drive.
  const uint32_t length = direction == DataDirection::kNone ? 0 : header->dxfer_len;
  // The drive works outside the lock (its latency must not hold the other
  // drives up). A drive is not shared between threads: each one is held
  // exclusively by the thread that updates it.
  VirtualDrive* drive = device.drive;
  lock.unlock();
  const CommandResult result = drive->Execute(entry.cdb, direction, data, length);
  lock.lock();
  // Marked through the saved index after relocking.
  log_[logged].reached_drive = true;

  if (result.hung) {
    // The midlayer aborts the command when its time-out runs out.
    kernel_.AdvanceClock(header->timeout);
    header->host_status = kHostTimeOut;
    header->resid = static_cast<int>(length);
    header->duration = header->timeout;
    header->info = SG_INFO_CHECK;
    return 0;
  }

  header->status = result.scsi_status;
  // The status shifted right by one bit: CHECK CONDITION 0x02 gives 1.
  header->masked_status = static_cast<unsigned char>((result.scsi_status >> 1) & 0x7F);
  // Clamped at zero. Length 512 with 200 transferred leaves 312, and a drive claiming more than
  // the length leaves 0.
  header->resid = static_cast<int>(length - std::min(length, result.transferred));
  if (result.scsi_status == kScsiStatusCheckCondition && header->sbp != nullptr &&
      header->mx_sb_len > 0) {
    // The buffer is cleared up to mx_sb_len, but at most 18 bytes are written: mx_sb_len 32
    // reports sb_len_wr 18.
    const uint8_t room = std::min<uint8_t>(header->mx_sb_len, kFixedSenseLength);
    std::memset(header->sbp, 0, header->mx_sb_len);
    WriteFixedSense(result, header->sbp, room);
    header->sb_len_wr = room;
    header->driver_status = kDriverSense;
  }
  // Replaces only the status and the masked status; the sense fields written above stay as they
  // are.
  if (TakeInjection(SgInjection::kScsiStatus, opcode, &value)) {
    header->status = static_cast<unsigned char>(value);
    header->masked_status = static_cast<unsigned char>((value >> 1) & 0x7F);
  }
  if (TakeInjection(SgInjection::kDriverStatus, opcode, &value)) {
    header->driver_status = static_cast<unsigned short>(value);
  }
  if (TakeInjection(SgInjection::kShortBy, opcode, &value)) {
    // Capped at the length: 512 bytes with resid 0 and value 100 gives 100.
    header->resid = std::min(static_cast<int>(length), header->resid + value);
  }
  // Counts whatever the virtual clock advanced while the drive ran.
  header->duration = static_cast<unsigned int>(kernel_.NowMs() - started);
  if (header->status != 0 || header->host_status != 0 || header->driver_status != 0) {
    header->info = SG_INFO_CHECK;
  }

  // Only a good answer triggers the drop, and it is armed once.
  if (result.scsi_status == kScsiStatusGood && IsUpdateOrder(entry.cdb) &&
      device.drop_after_update) {
    // The drive restarts on its new firmware and leaves the bus meanwhile.
    device.drop_after_update = false;
    // The new generation makes every open descriptor answer ENODEV and hides the node until a
    // listing applies the new name.
    ++device.generation;
    device.absent_left = device.absent_listings;
  }
  return 0;
}

}  // namespace odflash::sim
