/*
 * Builds the text of trace lines. HexBytes turns bytes into pairs of upper-case hexadecimal
 * digits. AspiCommandName maps the four known ASPI command codes to names and gives SC_0xNN for
 * any other code. FormatTraceLine puts every field of a TraceRequest into one fixed order.
 */
#include "sim/aspi_dll/trace_line.h"

#include <algorithm>

#include "scsi/request_block.h"

namespace odflash::sim {
namespace {

// For example, 0x48 becomes "0x48"; the digits come from HexBytes, so they are always two and
// upper case.
std::string Hex8(uint8_t value) { return "0x" + HexBytes(&value, 1); }

}  // namespace

std::string HexBytes(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high nibble comes first, so 0xA5 gives "A5".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string AspiCommandName(uint8_t cmd) {
  switch (cmd) {
    case kScHaInquiry:
      return "SC_HA_INQUIRY";
    case kScGetDevType:
      return "SC_GET_DEV_TYPE";
    case kScExecScsiCmd:
      return "SC_EXEC_SCSI_CMD";
    case kScAbortSrb:
      return "SC_ABORT_SRB";
    default:
      // An unknown code such as 7 is named "SC_0x07".
      return "SC_" + Hex8(cmd);
  }
}

std::string FormatTraceLine(const TraceRequest& r) {
  // A non-empty name takes the place of the command name, and cmd is then ignored.
  std::string line = r.name.empty() ? AspiCommandName(r.cmd) : r.name;
  line += " ha=" + std::to_string(r.ha);
  line += " target=" + std::to_string(r.target);
  line += " lun=" + std::to_string(r.lun);
  line += " flags=" + Hex8(r.flags);
  // The length is clamped to the 16-byte array, so a cdb_length of 20 prints 16 bytes rather than
  // reading past cdb.
  line += " cdb=" + (r.cdb_length > 0 ? HexBytes(r.cdb, std::min(r.cdb_length, sizeof r.cdb)) : std::string("-"));
  line += " len=" + std::to_string(r.length);
  line += " status=" + Hex8(r.status);
  line += " asc=" + Hex8(r.asc);
  line += " ascq=" + Hex8(r.ascq);
  // extra is appended as it stands, so each pair must bring its own leading space.
  line += r.extra;
  return line;
}

}  // namespace odflash::sim
