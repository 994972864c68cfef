/*
 * Turns a Linux SG_IO header into a pass-through command, runs it on the host and writes the
 * answer back into the header; also packs an address in the GET_IDLUN layout. -1 with *error set
 * fails the ioctl; 0 completes it.
 */
#include "sim/passthrough_host/sg_io_bridge_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace odflash::sim {
namespace {

constexpr unsigned char kDriverSense = 0x08;  // the driver holds sense data

HostDirection DirectionOf(int dxfer_direction) {
  switch (dxfer_direction) {
    case SG_DXFER_FROM_DEV:
      return HostDirection::kFromDevice;
    case SG_DXFER_TO_DEV:
      return HostDirection::kToDevice;
    default:
      return HostDirection::kNone;
  }
}

}  // namespace

int AnswerSgIo(SimPassThroughHost& host, size_t drive, sg_io_hdr_t* header, int* error) {
  // Refuses a header not of interface 'S', a block outside 6 to 16 bytes, scatter-gather lists, or
  // a data length without a buffer unless the direction is none.
  if (header == nullptr || header->interface_id != 'S' || header->cmd_len < 6 || header->cmd_len > 16 ||
      header->cmdp == nullptr || header->iovec_count != 0 ||
      (header->dxfer_len > 0 && header->dxferp == nullptr && header->dxfer_direction != SG_DXFER_NONE)) {
    *error = EINVAL;
    return -1;
  }
  PassThroughCommand command;
  command.cdb = header->cmdp;
  command.cdb_length = header->cmd_len;
  command.direction = DirectionOf(header->dxfer_direction);
  command.data = static_cast<uint8_t*>(header->dxferp);
  command.length = header->dxfer_len;
  command.timeout_ms = header->timeout;
  // Without a sense buffer the room is 0, so no sense is copied even on a check condition.
  command.sense_room = header->sbp != nullptr ? header->mx_sb_len : 0;

  const PassThroughAnswer answer = host.Execute(drive, command);
  if (answer.timed_out) {
    *error = ETIME;
    return -1;
  }
  header->status = answer.scsi_status;
  // e.g. check condition 0x02 gives 0x01.
  header->masked_status = static_cast<unsigned char>(answer.scsi_status >> 1);
  header->msg_status = 0;
  header->host_status = 0;
  header->sb_len_wr = answer.sense_length;
  header->driver_status = answer.sense_length > 0 ? kDriverSense : 0;
  if (answer.sense_length > 0) std::memcpy(header->sbp, answer.sense, answer.sense_length);
  const uint32_t moved = command.direction == HostDirection::kNone ? 0 : answer.transferred;
  // resid is what was not moved and never negative: length 512 with 200 transferred gives 312.
  header->resid = static_cast<int>(header->dxfer_len - std::min<uint32_t>(moved, header->dxfer_len));
  header->duration = 0;
  header->info = answer.scsi_status != 0 ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}

void AnswerGetIdLun(const ScsiAddress& address, IdLun* out) {
  // Target in the low byte, then lun, channel and host: target 3, lun 0, channel 0, host 1 gives
  // 0x01000003.
  out->dev_id = static_cast<int>(static_cast<unsigned>(address.target) |
                                 static_cast<unsigned>(address.lun) << 8 |
                                 static_cast<unsigned>(address.channel) << 16 |
                                 static_cast<unsigned>(address.host) << 24);
  out->host_unique_id = address.host;
}

}  // namespace odflash::sim
