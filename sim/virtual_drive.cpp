// The drive's side of the five commands the updater sends, with fault
// injection in front of them. Commands are refused the way a drive refuses
// them (check condition with sense), so that host-side bugs show up as
// failures in the tests instead of passing silently.
#include "sim/virtual_drive.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace odflash::sim {
namespace {

// INQUIRY, and one vendor opcode whose byte 2 selects the subcommand; byte 6 of a buffer command
// holds its mode.
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpVendor = 0x33;
// The only two values byte 1 of a vendor command is accepted with.
constexpr uint8_t kVendorByte1Aspi = 0x6C;
constexpr uint8_t kVendorByte1PassThrough = 0x0C;
constexpr uint8_t kSubReadVendorInfo = 0xF0;
constexpr uint8_t kSubWriteBuffer = 0xF1;
constexpr uint8_t kSubReadBuffer = 0xF2;
constexpr uint8_t kModeData = 0x00;
constexpr uint8_t kModeUpdate = 0x80;
constexpr uint8_t kModeUpdate4k = 0x40;

// Corrupted data has a byte inverted. By default it lands where the host
// looks first: the first vendor byte of INQUIRY data, the first model byte of
// the vendor block, the first byte of a buffer chunk; a fault may place it on
// the last byte or any other.
constexpr uint8_t kCorruptMask = 0xFF;
// Default corruption indexes, clamped to the transferred length.
constexpr uint32_t kInquiryCorruptIndex = 8;
constexpr uint32_t kVendorInfoCorruptIndex = 2;

CommandResult Good(uint32_t transferred) {
  CommandResult result;
  result.transferred = transferred;
  return result;
}

// A CHECK CONDITION result carrying the given sense key, ASC and ASCQ.
CommandResult Check(uint8_t key, uint8_t asc, uint8_t ascq) {
  CommandResult result;
  result.scsi_status = kScsiStatusCheckCondition;
  result.sense_key = key;
  result.asc = asc;
  result.ascq = ascq;
  return result;
}

CommandResult InvalidField() { return Check(kSenseKeyIllegalRequest, kAscInvalidField, 0); }

// The buffer offset is 24 bits big-endian in bytes 3 to 5, so 00 01 00 gives 256. The length is 16
// bits big-endian in bytes 7 and 8, at most 65535.
uint32_t BufferOffset(const uint8_t* cdb) {
  return (uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5];
}

uint32_t BufferLength(const uint8_t* cdb) { return (uint32_t{cdb[7]} << 8) | cdb[8]; }

// Only these kinds carry a buffer offset, so only they can match a fault bound to a chunk.
bool AddressesBuffer(CommandKind kind) {
  return kind == CommandKind::kWriteBuffer || kind == CommandKind::kReadBuffer ||
         kind == CommandKind::kUpdateOrder;
}

// The data phase each kind has; kOther is refused later as unknown.
bool DirectionFits(CommandKind kind, DataDirection direction) {
  // kOther passes here so that an unknown opcode reaches Run's invalid-opcode answer instead of an
  // invalid-field one.
  switch (kind) {
    case CommandKind::kInquiry:
    case CommandKind::kReadVendorInfo:
    case CommandKind::kReadBuffer:
      return direction == DataDirection::kIn;
    case CommandKind::kWriteBuffer:
      return direction == DataDirection::kOut;
    case CommandKind::kUpdateOrder:
      return direction == DataDirection::kNone;
    case CommandKind::kOther:
      return true;
  }
  return true;
}

// Pads with spaces or truncates to exactly width bytes: at width 4, "AB" becomes "AB  " and
// "ABCDEF" becomes "ABCD".
std::string Fit(std::string field, size_t width) {
  if (field.size() < width) field.append(width - field.size(), ' ');
  if (field.size() > width) field.resize(width);
  return field;
}

// Copies the field's whole length, so it relies on the field having been fitted to its width.
void CopyField(const std::string& field, uint8_t* out) { std::memcpy(out, field.data(), field.size()); }

// Clamps every placement to the last transferred byte; length must be non-zero, which Corrupt
// checks before calling.
uint32_t CorruptIndex(const Fault& fault, uint32_t length, uint32_t first_index) {
  switch (fault.corrupt_place) {
    case CorruptPlace::kLast:
      return length - 1;
    case CorruptPlace::kAt:
      return std::min(fault.corrupt_byte, length - 1);
    case CorruptPlace::kFirst:
      break;
  }
  return std::min(first_index, length - 1);
}

}  // namespace

// Every identity the drive holds passes through here, so each text field has exactly its width.
DriveIdentity PaddedIdentity(DriveIdentity identity) {
  identity.vendor = Fit(std::move(identity.vendor), kVendorWidth);
  identity.product = Fit(std::move(identity.product), kProductWidth);
  identity.revision = Fit(std::move(identity.revision), kRevisionWidth);
  identity.model = Fit(std::move(identity.model), kModelWidth);
  identity.version = Fit(std::move(identity.version), kVersionWidth);
  return identity;
}

// The buffer starts zeroed at its full size; writes land in it and the update order programs from
// it.
VirtualDrive::VirtualDrive(DriveIdentity identity)
    : identity_(PaddedIdentity(std::move(identity))), buffer_(kDriveBufferSize, 0) {}

// Works from the command bytes alone: INQUIRY by its opcode, the vendor opcode by its subcommand.
// A write-buffer subcommand with mode 0x80 or 0x40 in byte 6 counts as the update order rather
// than a buffer write.
CommandKind VirtualDrive::Classify(const uint8_t* cdb) {
  if (cdb == nullptr) return CommandKind::kOther;
  if (cdb[0] == kOpInquiry) return CommandKind::kInquiry;
  if (cdb[0] != kOpVendor) return CommandKind::kOther;
  switch (cdb[2]) {
    case kSubReadVendorInfo:
      return CommandKind::kReadVendorInfo;
    case kSubWriteBuffer:
      return (cdb[6] == kModeUpdate || cdb[6] == kModeUpdate4k) ? CommandKind::kUpdateOrder
                                                                : CommandKind::kWriteBuffer;
    case kSubReadBuffer:
      return CommandKind::kReadBuffer;
    default:
      return CommandKind::kOther;
  }
}

// A new fault starts with no matching commands seen.
void VirtualDrive::AddFault(const Fault& fault) { faults_.push_back(ActiveFault{fault, 0}); }

void VirtualDrive::ClearFaults() { faults_.clear(); }

// The delay function is called with the latency before each command that no fault stops; with no
// function or zero latency there is no delay.
void VirtualDrive::SetLatency(uint32_t microseconds, std::function<void(uint32_t)> delay) {
  latency_us_ = microseconds;
  delay_ = std::move(delay);
}

FirmwareState VirtualDrive::firmware_state() const {
  FirmwareState state;
  state.identity = identity_;
  state.programmed = programmed_;
  state.program_count = program_count_;
  state.last_update_mode = last_update_mode_;
  return state;
}

// Restores only the identity and the programming record; the buffer and its high-water mark stay
// as they are.
void VirtualDrive::RestoreFirmwareState(const FirmwareState& state) {
  identity_ = PaddedIdentity(state.identity);
  programmed_ = state.programmed;
  program_count_ = state.program_count;
  last_update_mode_ = state.last_update_mode;
}

// Every call is traced, refused and hung ones included. Run works on the entry's copy of the
// command, so classification and execution see the same bytes.
CommandResult VirtualDrive::Execute(const uint8_t* cdb, DataDirection direction, uint8_t* data,
                                    uint32_t length) {
  TraceEntry entry;
  if (cdb != nullptr) std::memcpy(entry.cdb, cdb, sizeof entry.cdb);
  entry.kind = Classify(entry.cdb);
  entry.direction = direction;
  entry.length = length;
  entry.result = Run(entry.kind, entry.cdb, direction, data, length);
  trace_.push_back(entry);
  return entry.result;
}

// Only faults of this kind advance their count, and a chunk-bound fault counts only commands at
// its buffer offset. A fault fires on matches first through first+times-1: first 2 with times 1
// fires on the second match only. Negative times fires on every match from first on, and first
// below 1 counts as 1. Corruptions accumulate; among stopping faults a hang wins, otherwise the
// first in list order.
VirtualDrive::FaultOutcome VirtualDrive::CountFaults(CommandKind kind, const uint8_t* cdb) {
  FaultOutcome outcome;
  for (ActiveFault& active : faults_) {
    const Fault& fault = active.fault;
    if (fault.kind != kind) continue;
    if (fault.chunk_offset >= 0 &&
        (!AddressesBuffer(kind) || BufferOffset(cdb) != static_cast<uint64_t>(fault.chunk_offset))) {
      continue;
    }
    const int seen = ++active.seen;
    const int first = fault.first < 1 ? 1 : fault.first;
    const bool fires = seen >= first && (fault.times < 0 || seen - first < fault.times);
    if (!fires) continue;
    if (fault.effect == FaultEffect::kCorruptData) {
      outcome.corruptions.push_back(&fault);
    } else if (fault.effect == FaultEffect::kHang) {
      outcome.stop = &fault;  // a hang outranks every other effect
    } else if (outcome.stop == nullptr) {
      outcome.stop = &fault;
    }
  }
  return outcome;
}

void VirtualDrive::Corrupt(const std::vector<const Fault*>& corruptions, uint8_t* data, uint32_t length,
                           uint32_t first_index) {
  // Several faults on the same byte invert it once, not back and forth.
  if (length == 0 || corruptions.empty()) return;
  std::vector<uint32_t> changed;
  for (const Fault* fault : corruptions) {
    const uint32_t index = CorruptIndex(*fault, length, first_index);
    if (std::find(changed.begin(), changed.end(), index) != changed.end()) continue;
    changed.push_back(index);
    data[index] ^= kCorruptMask;
  }
}

CommandResult VirtualDrive::Run(CommandKind kind, const uint8_t* cdb, DataDirection direction,
                                uint8_t* data, uint32_t length) {
  // Host-side faults first: the drive would never see such a data phase.
  if (!DirectionFits(kind, direction)) return InvalidField();
  // A data phase without a buffer is refused.
  if (direction != DataDirection::kNone && data == nullptr && length > 0) return InvalidField();
  // A buffer command whose host data phase is shorter than the length in its command is refused
  // before it runs.
  if ((kind == CommandKind::kWriteBuffer || kind == CommandKind::kReadBuffer) &&
      length < BufferLength(cdb)) {
    return InvalidField();
  }

  // Counting comes after the checks above, so commands refused for their data phase never advance
  // a fault's count, while those later refused for byte 1 do.
  const FaultOutcome faults = CountFaults(kind, cdb);
  if (faults.stop != nullptr) {
    switch (faults.stop->effect) {
      case FaultEffect::kHang: {
        CommandResult hung;
        hung.hung = true;
        return hung;
      }
      case FaultEffect::kNotReady:
        return Check(kSenseKeyNotReady, kAscNotReady, kAscqBecomingReady);
      case FaultEffect::kUnitAttention:
        return Check(kSenseKeyUnitAttention, kAscPowerOnReset, 0);
      default:
        return Check(faults.stop->sense_key, faults.stop->asc, faults.stop->ascq);
    }
  }

  // Latency applies only to commands that get past the faults.
  if (latency_us_ > 0 && delay_) delay_(latency_us_);

  // Vendor commands need one of the two accepted values in byte 1.
  if (kind != CommandKind::kInquiry && kind != CommandKind::kOther && cdb[1] != kVendorByte1Aspi &&
      cdb[1] != kVendorByte1PassThrough) {
    return InvalidField();
  }

  CommandResult result;
  switch (kind) {
    case CommandKind::kInquiry:
      result = Inquiry(cdb, data, length);
      // Corruption lands in what was transferred, so after a short transfer the default place
      // falls back onto its last byte.
      Corrupt(faults.corruptions, data, result.transferred, kInquiryCorruptIndex);
      return result;
    case CommandKind::kReadVendorInfo:
      result = ReadVendorInfo(cdb, data, length);
      Corrupt(faults.corruptions, data, result.transferred, kVendorInfoCorruptIndex);
      return result;
    case CommandKind::kWriteBuffer:
      result = WriteBuffer(cdb, data);
      if (result.scsi_status == kScsiStatusGood) {
        // A corrupted write alters the stored buffer at the command's offset rather than the
        // host's data, so a later read returns the changed byte.
        Corrupt(faults.corruptions, buffer_.data() + BufferOffset(cdb), result.transferred, 0);
      }
      return result;
    case CommandKind::kReadBuffer:
      result = ReadBuffer(cdb, data);
      Corrupt(faults.corruptions, data, result.transferred, 0);
      return result;
    case CommandKind::kUpdateOrder:
      result = UpdateOrder(cdb);
      if (result.scsi_status == kScsiStatusGood) {
        // The stored image is altered after UpdateOrder has already taken the identity from it.
        Corrupt(faults.corruptions, programmed_.data(), static_cast<uint32_t>(programmed_.size()), 0);
      }
      return result;
    case CommandKind::kOther:
      break;
  }
  // Reached only by kOther.
  return Check(kSenseKeyIllegalRequest, kAscInvalidOpcode, 0);
}

CommandResult VirtualDrive::Inquiry(const uint8_t* cdb, uint8_t* data, uint32_t length) const {
  uint8_t inquiry[kInquiryDataLength] = {};
  inquiry[0] = identity_.device_type;
  CopyField(identity_.vendor, inquiry + 8);
  CopyField(identity_.product, inquiry + 16);
  CopyField(identity_.revision, inquiry + 32);
  // The allocation length in byte 4 and the host's length both cap the copy; zero from either
  // sends nothing and still passes.
  const uint32_t count = std::min({uint32_t{cdb[4]}, length, kInquiryDataLength});
  if (count > 0) std::memcpy(data, inquiry, count);
  return Good(count);
}

CommandResult VirtualDrive::ReadVendorInfo(const uint8_t* cdb, uint8_t* data,
                                           uint32_t length) const {
  uint8_t block[kVendorInfoLength] = {};
  // Model at offset 2 and version at offset 12 of the vendor block; byte 8 of the command is its
  // allocation length.
  CopyField(identity_.model, block + 2);
  CopyField(identity_.version, block + 12);
  const uint32_t count = std::min({uint32_t{cdb[8]}, length, kVendorInfoLength});
  if (count > 0) std::memcpy(data, block, count);
  return Good(count);
}

CommandResult VirtualDrive::WriteBuffer(const uint8_t* cdb, const uint8_t* data) {
  // Only data mode is accepted here, since update modes classify as the update order and never
  // reach this method.
  if (cdb[6] != kModeData) return InvalidField();
  const uint32_t offset = BufferOffset(cdb);
  const uint32_t count = BufferLength(cdb);
  // The bound is checked in 64 bits; a write ending past the buffer is refused and nothing is
  // stored.
  if (uint64_t{offset} + count > kDriveBufferSize) {
    return Check(kSenseKeyIllegalRequest, kAscOutOfRange, 0);
  }
  if (count > 0) {
    std::memcpy(buffer_.data() + offset, data, count);
    // The high-water mark only grows until the next update order, so any gap left between chunks
    // is programmed as whatever the buffer held there.
    buffer_high_water_ = std::max(buffer_high_water_, offset + count);
  }
  return Good(count);
}

CommandResult VirtualDrive::ReadBuffer(const uint8_t* cdb, uint8_t* data) const {
  if (cdb[6] != kModeData) return InvalidField();
  const uint32_t offset = BufferOffset(cdb);
  const uint32_t count = BufferLength(cdb);
  if (uint64_t{offset} + count > kDriveBufferSize) {
    return Check(kSenseKeyIllegalRequest, kAscOutOfRange, 0);
  }
  if (count > 0) std::memcpy(data, buffer_.data() + offset, count);
  return Good(count);
}

CommandResult VirtualDrive::UpdateOrder(const uint8_t* cdb) {
  // Programming nothing would leave the drive without firmware; a drive
  // refuses the order until something has been written.
  if (buffer_high_water_ == 0) return Check(kSenseKeyIllegalRequest, kAscSequenceError, 0);
  // Programs the buffer from its start up to the furthest byte written.
  programmed_.assign(buffer_.begin(), buffer_.begin() + buffer_high_water_);
  ++program_count_;
  last_update_mode_ = cdb[6];
  // The drive restarts on the new firmware: it reports the record of the
  // programmed image, byte for byte, and starts a fresh transfer next time.
  const std::array<uint8_t, 16> record = VersionRecordOfImage(programmed_);
  // The new model and version come from the image's version record, at the same offsets the vendor
  // block uses, so the next READ VENDOR INFO reports them.
  identity_.model.assign(reinterpret_cast<const char*>(record.data()) + 2, kModelWidth);
  identity_.version.assign(reinterpret_cast<const char*>(record.data()) + 12, kVersionWidth);
  // The buffer keeps its bytes, but a new update order is refused until something is written
  // again.
  buffer_high_water_ = 0;
  return Good(0);
}

}  // namespace odflash::sim
