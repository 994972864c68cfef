/*
 * Simulates the device-setup and pass-through services over a list of interfaces, each with a
 * path, an optional virtual drive and failure flags. Enumeration answers only while the set is
 * open; OpenDevice stores a fresh handle on the matching interface, and DeviceIoControl looks that
 * handle up to reach the drive. Every ioctl is logged before any check, and queued ioctl failures
 * take precedence over all validation. last_error_ is written only by failing calls, so
 * GetLastError reports the most recent failure.
 */
#include "sim/fakes/fake_pass_through.h"

#include <algorithm>
#include <cstring>

#include "scsi/scsi_transport.h"
#include "sim/host_request.h"

namespace odflash::sim {
namespace {

// Bytes of the fixed-format sense the drive returns.
constexpr uint8_t kFixedSenseLength = 18;

}  // namespace

FakePassThrough::FakePassThrough(FakeKernel& kernel) : kernel_(kernel) {}

bool FakePassThrough::OpenInterfaceSet() {
  // While FailInterfaceSet(true) is in force the set never opens; set_opens_ counts only
  // successful opens.
  if (fail_set_) return false;
  set_open_ = true;
  ++set_opens_;
  return true;
}

// An index past the last interface ends the enumeration, as it does with the real service.
bool FakePassThrough::EnumInterface(uint32_t index) {
  return set_open_ && index < interfaces_.size();
}

bool FakePassThrough::GetInterfacePath(uint32_t index, std::string* path) {
  if (!set_open_ || index >= interfaces_.size() || interfaces_[index].detail_fails) return false;
  *path = interfaces_[index].path;
  return true;
}

void FakePassThrough::CloseInterfaceSet() { set_open_ = false; }

OsHandle FakePassThrough::OpenDevice(const std::string& path) {
  // The first interface whose path matches wins. Each open hands out a new handle (0x7010, then
  // 0x7020, ...) and replaces the stored one, so an earlier handle to the same interface no longer
  // finds it.
  for (Interface& i : interfaces_) {
    if (i.path != path) continue;
    if (i.open_fails) {
      last_error_ = i.open_error;
      return nullptr;
    }
    next_handle_ += 0x10;
    i.handle = reinterpret_cast<OsHandle>(next_handle_);
    opened_paths_.push_back(path);
    return i.handle;
  }
  last_error_ = kErrorFileNotFound;
  return nullptr;
}

FakePassThrough::Interface* FakePassThrough::InterfaceOfHandle(OsHandle handle) {
  if (handle == nullptr) return nullptr;
  for (Interface& i : interfaces_) {
    if (i.handle == handle) return &i;
  }
  return nullptr;
}

bool FakePassThrough::DeviceIoControl(OsHandle device, uint32_t code, void* buffer,
                                      uint32_t length, uint32_t* returned) {
  PassThroughLogEntry entry;
  entry.handle = device;
  entry.code = code;
  entry.length = length;
  // A buffer too small for a record leaves the logged record zeroed.
  if (buffer != nullptr && length >= sizeof(PassThroughRecord)) {
    std::memcpy(&entry.record, buffer, sizeof entry.record);
  }
  log_.push_back(entry);
  // Zeroed first so that every failure path reports no bytes returned.
  if (returned != nullptr) *returned = 0;

  // A malformed call also consumes a queued failure. For example, FailIoctl(e, 2) fails the next
  // two calls with e, and the entry is then dropped.
  if (!ioctl_failures_.empty()) {
    IoctlFailure& failure = ioctl_failures_.front();
    last_error_ = failure.error;
    if (--failure.remaining <= 0) ioctl_failures_.pop_front();
    return false;
  }
  if (code != kIoctlScsiPassThroughDirect || buffer == nullptr ||
      length != sizeof(PassThroughRecord)) {
    last_error_ = kErrorInvalidParameter;
    return false;
  }
  Interface* target = InterfaceOfHandle(device);
  if (target == nullptr) {
    last_error_ = kErrorInvalidHandle;
    return false;
  }
  if (target->drive == nullptr) {
    last_error_ = kErrorGenFailure;
    return false;
  }

  // The call works on a copy, so every failure before the final memcpy leaves the caller's buffer
  // exactly as it was sent.
  PassThroughRecord record = entry.record;
  uint8_t* data = static_cast<uint8_t*>(record.DataBuffer);
  DataDirection direction = DataDirection::kNone;
  if (data != nullptr) {
    // Any DataIn value other than kScsiIoctlDataIn counts as data out.
    direction = record.DataIn == kScsiIoctlDataIn ? DataDirection::kIn : DataDirection::kOut;
  }
  const CommandResult result =
      target->drive->Execute(record.Cdb, direction, data, record.DataTransferLength);
  if (result.hung) {
    // The driver gives up after the record's time-out.
    kernel_.AdvanceClock(uint64_t{record.TimeOutValue} * 1000);
    last_error_ = kErrorSemTimeout;
    return false;
  }

  // Like a real driver, the record comes back rewritten: the transfer
  // length becomes the bytes moved (0 after a check condition), the sense
  // length the sense returned (within the room the record gave).
  record.ScsiStatus = result.scsi_status;
  record.DataTransferLength = result.scsi_status == kScsiStatusGood ? result.transferred : 0;
  // Bounded by the Sense array, so an oversized SenseInfoLength cannot overrun it.
  const uint8_t sense_room = std::min<uint8_t>(record.SenseInfoLength, sizeof record.Sense);
  record.SenseInfoLength = 0;
  if (result.scsi_status == kScsiStatusCheckCondition && sense_room > 0) {
    std::memset(record.Sense, 0, sense_room);
    WriteFixedSense(result, record.Sense, sense_room);
    // Room 32 reports 18 bytes, while room 14 reports 14.
    record.SenseInfoLength = std::min<uint8_t>(sense_room, kFixedSenseLength);
  }
  // The length was checked to equal one record, so the whole rewritten record fits the caller's
  // buffer.
  std::memcpy(buffer, &record, sizeof record);
  if (returned != nullptr) *returned = sizeof record;
  return true;
}

uint32_t FakePassThrough::GetLastError() { return last_error_; }

bool FakePassThrough::FormatSystemMessage(uint32_t code, std::string* text,
                                          uint32_t* error_of_format) {
  // A code marked by SetNoSystemText fails with its chosen error. Any other code gets its set
  // text, or a default such as "System error 5." for code 5.
  auto none = no_text_.find(code);
  if (none != no_text_.end()) {
    *error_of_format = none->second;
    return false;
  }
  auto known = texts_.find(code);
  *text = known != texts_.end() ? known->second : "System error " + std::to_string(code) + ".";
  return true;
}

uint32_t FakePassThrough::AddInterface(const std::string& path, VirtualDrive* drive) {
  Interface i;
  i.path = path;
  i.drive = drive;
  interfaces_.push_back(i);
  // The interface's handle stays null until an open succeeds.
  return static_cast<uint32_t>(interfaces_.size() - 1);
}

void FakePassThrough::FailInterfaceSet(bool fail) { fail_set_ = fail; }

void FakePassThrough::FailInterfaceDetail(uint32_t index) {
  // An index out of range is ignored.
  if (index < interfaces_.size()) interfaces_[index].detail_fails = true;
}

void FakePassThrough::FailOpen(uint32_t index, uint32_t error) {
  if (index >= interfaces_.size()) return;
  interfaces_[index].open_fails = true;
  interfaces_[index].open_error = error;
}

void FakePassThrough::FailIoctl(uint32_t error, int times) {
  // A times value of zero or below queues nothing.
  if (times > 0) ioctl_failures_.push_back(IoctlFailure{error, times});
}

void FakePassThrough::SetSystemText(uint32_t code, const std::string& text) {
  // The two maps are kept disjoint, so the last call made for a code decides.
  texts_[code] = text;
  no_text_.erase(code);
}

void FakePassThrough::SetNoSystemText(uint32_t code, uint32_t error_of_format) {
  no_text_[code] = error_of_format;
  texts_.erase(code);
}

OsHandle FakePassThrough::HandleOf(uint32_t index) const {
  return index < interfaces_.size() ? interfaces_[index].handle : nullptr;
}

}  // namespace odflash::sim
