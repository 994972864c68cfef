/*
 * Reads the data direction from ASPI request flags, and writes a drive's check-condition outcome
 * as fixed-format sense bytes.
 */
#include "sim/host_request.h"

#include <algorithm>
#include <cstring>

#include "scsi/request_block.h"

namespace odflash::sim {

DataDirection DirectionOfSrbFlags(uint8_t flags) {
  // Both direction bits set, or neither, means no data.
  switch (flags & (kSrbDirIn | kSrbDirOut)) {
    case kSrbDirIn:
      return DataDirection::kIn;
    case kSrbDirOut:
      return DataDirection::kOut;
    default:
      return DataDirection::kNone;
  }
}

void WriteFixedSense(const CommandResult& result, uint8_t* sense, size_t room) {
  uint8_t fixed[18] = {};
  fixed[0] = 0x70;  // current error, fixed format
  fixed[2] = result.sense_key;
  fixed[7] = sizeof fixed - 8;  // additional sense length
  fixed[kSenseAscIndex] = result.asc;
  fixed[kSenseAscqIndex] = result.ascq;
  // With room below 18 the sense is cut short.
  std::memcpy(sense, fixed, std::min(room, sizeof fixed));
}

}  // namespace odflash::sim
