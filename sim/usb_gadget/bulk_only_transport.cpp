/*
 * Turns one parsed command block wrapper into one command on a simulated pass-through drive, and
 * turns the drive's result back into the data and status a bulk-only device returns. ParseCbw and
 * WriteCsw convert between the wire layouts and the structs. Execute answers REQUEST SENSE and
 * TEST UNIT READY from the device's own sense buffer and hands every other command to the host.
 * That sense buffer is the state kept between calls: a failed command fills it, the next REQUEST
 * SENSE reads and empties it, and a passed command empties it as well.
 */
#include "sim/usb_gadget/bulk_only_transport.h"

#include <algorithm>
#include <cstring>

#include "sim/host_request.h"

namespace odflash::sim {

namespace {

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpRequestSense = 0x03;
// Fixed-format sense: 8 header bytes plus 10 additional bytes, the size of sense_.
constexpr uint32_t kFixedSenseLength = 18;
constexpr uint32_t kDriveTimeoutMs = 30000;
constexpr uint8_t kAscMediumNotPresent = 0x3A;

// Every multi-byte wrapper field is little-endian.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutLe32(uint32_t value, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Layout: signature at 0, tag at 4, data length at 8, direction in bit 7 of byte 12, LUN in the
// low four bits of byte 13, command length in the low five bits of byte 14, the command from byte
// 15. Unused command bytes are zeroed, so a 6-byte command reads as 16 bytes with zeros after it.
bool ParseCbw(const uint8_t* bytes, size_t length, CommandBlockWrapper* cbw) {
  if (length != kCbwLength || Le32(bytes) != kCbwSignature) return false;
  const uint8_t cdb_length = bytes[14] & 0x1F;
  if (cdb_length < 1 || cdb_length > 16) return false;
  cbw->tag = Le32(bytes + 4);
  cbw->data_length = Le32(bytes + 8);
  cbw->data_in = (bytes[12] & 0x80) != 0;
  cbw->lun = bytes[13] & 0x0F;
  cbw->cdb_length = cdb_length;
  std::memset(cbw->cdb, 0, sizeof cbw->cdb);
  std::memcpy(cbw->cdb, bytes + 15, cdb_length);
  return true;
}

// The status wrapper echoes the wrapper's tag so the host can pair them.
void WriteCsw(uint32_t tag, uint32_t residue, uint8_t status, uint8_t out[kCswLength]) {
  PutLe32(kCswSignature, out);
  PutLe32(tag, out + 4);
  PutLe32(residue, out + 8);
  out[12] = status;
}

BotAnswer BulkOnlyDevice::Execute(const CommandBlockWrapper& cbw, std::vector<uint8_t> data_out) {
  BotAnswer answer;
  const uint32_t asked = cbw.data_length;
  // An IN data phase always has the host's full length, zero wherever nothing is written.
  if (cbw.data_in) answer.data_in.assign(asked, 0);

  if (cbw.cdb[0] == kOpRequestSense) {
    uint8_t bytes[kFixedSenseLength] = {};
    if (have_sense_) {
      std::memcpy(bytes, sense_, sizeof bytes);
    } else {
      bytes[0] = 0x70;  // current error, no sense
      bytes[7] = kFixedSenseLength - 8;
    }
    // Sense is read once: a second REQUEST SENSE reports no sense, and the buffer is emptied even
    // when there is no IN phase to carry it.
    have_sense_ = false;
    // At most the host's length, the command's allocation length and 18 bytes. For example, a host
    // asking 96 bytes with allocation 18 gets 18 bytes and a residue of 78. Without an IN phase
    // nothing is copied and the whole length is residue.
    const uint32_t n = cbw.data_in ? std::min<uint32_t>({asked, cbw.cdb[4], kFixedSenseLength}) : 0;
    std::memcpy(answer.data_in.data(), bytes, n);
    answer.residue = asked - n;
    return answer;
  }
  // Fails every time with NOT READY, medium not present, and stores that sense for the host's
  // following REQUEST SENSE; no data moves.
  if (cbw.cdb[0] == kOpTestUnitReady) {
    CommandResult no_disc;
    no_disc.scsi_status = kScsiStatusCheckCondition;
    no_disc.sense_key = kSenseKeyNotReady;
    no_disc.asc = kAscMediumNotPresent;
    WriteFixedSense(no_disc, sense_, sizeof sense_);
    have_sense_ = true;
    answer.status = kCswFailed;
    answer.residue = asked;
    return answer;
  }

  // The data phase the host announced is the buffer the drive works on: an
  // OUT command's data as it arrived, an IN command's zeroed room.
  if (!cbw.data_in) data_out.resize(asked);
  PassThroughCommand command;
  command.cdb = cbw.cdb;
  command.cdb_length = cbw.cdb_length;
  command.length = asked;
  // A zero-length wrapper becomes a command with no data phase and a null buffer, whatever its
  // direction bit says.
  command.direction = asked == 0 ? HostDirection::kNone
                      : cbw.data_in ? HostDirection::kFromDevice
                                    : HostDirection::kToDevice;
  command.data = asked == 0 ? nullptr : cbw.data_in ? answer.data_in.data() : data_out.data();
  command.timeout_ms = kDriveTimeoutMs;
  command.sense_room = sizeof sense_;
  const PassThroughAnswer result = host_.Execute(drive_, command);
  // A hang sends nothing back; the answer's other fields are not used.
  if (result.timed_out) {
    answer.hung = true;
    return answer;
  }
  // Any status other than GOOD goes back as failed with the whole length as residue. The drive's
  // sense is kept for REQUEST SENSE, cut at 18 bytes and zero-filled past what the drive returned.
  // Any IN data is zeroed, so none of it reaches the host.
  if (result.scsi_status != kScsiStatusGood) {
    std::memset(sense_, 0, sizeof sense_);
    std::memcpy(sense_, result.sense, std::min<size_t>(result.sense_length, sizeof sense_));
    have_sense_ = true;
    answer.status = kCswFailed;
    answer.residue = asked;
    if (cbw.data_in) std::fill(answer.data_in.begin(), answer.data_in.end(), 0);
    return answer;
  }
  have_sense_ = false;
  // The residue is the part of the host's length the drive did not move: 36 asked and 8
  // transferred gives 28, and a transfer larger than asked gives 0.
  answer.residue = asked - std::min(asked, result.transferred);
  return answer;
}

}  // namespace odflash::sim
