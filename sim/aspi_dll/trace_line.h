// The text of one trace line. Every request gives the same fields in the
// same order, so that a check can grep for a field without knowing the kind
// of request:
//   SC_EXEC_SCSI_CMD ha=0 target=1 lun=0 flags=0x48 cdb=120000002400000000000000 len=36
//       status=0x01 asc=0x00 ascq=0x00 completion=now
// (one line). Requests without a command block show cdb=-; what a kind of
// request adds (device type, adapter count, completion) follows at the end.
// The pass-through host (sim/passthrough_host) writes its SG_IO requests in
// the same form, named SG_IO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace odflash::sim {

struct TraceRequest {
  // The request's name; empty: the ASPI command's name (AspiCommandName).
  std::string name;
  uint8_t cmd = 0;
  uint8_t ha = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t flags = 0;
  uint8_t cdb[16] = {};
  size_t cdb_length = 0;  // 0: no command block
  uint32_t length = 0;  // SRB_BufLen
  uint8_t status = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  std::string extra;  // " key=value" pairs of this kind of request
};

// SC_HA_INQUIRY, SC_GET_DEV_TYPE, SC_EXEC_SCSI_CMD, SC_ABORT_SRB, or
// SC_0xNN for a code the layer does not know.
std::string AspiCommandName(uint8_t cmd);

std::string FormatTraceLine(const TraceRequest& request);

// Two upper-case hexadecimal digits a byte, no spaces.
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace odflash::sim
