// Writing a description back in the file format: the demo and the tests
// write the machines they run this way, so the file is always one the
// parser accepts.
#include "sim/description_line.h"
#include "sim/drive_description.h"

namespace odflash::sim {
namespace {

// Writes uppercase hexadecimal with at least two digits and a 0x prefix. Digits are taken from the
// low nibble upward and each is put at the front, so 0x4 gives "0x04" and 0x1F4 gives "0x1F4". The
// do-while runs at least once, so zero still gives "0x00".
std::string Hex(uint32_t value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return "0x" + text;
}

// String values go through QuoteDescriptionValue, so identity bytes that need escaping come back
// unchanged when the parser reads them.
std::string Field(const char* key, const std::string& value) {
  return std::string(" ") + key + "=" + QuoteDescriptionValue(value);
}

// The integer overload writes decimal. The uint8_t and uint32_t arguments widen to int64_t here,
// and negative values such as times=-1 print as "-1".
std::string Field(const char* key, int64_t value) { return std::string(" ") + key + "=" + std::to_string(value); }

}  // namespace

std::string FormatDriveDescription(const DriveDescription& description) {
  std::string text;
  // The aspi line is written only when the parsed text had one. When it is absent, the parser's
  // defaults apply again on the next read.
  if (description.has_aspi_line) {
    const AspiSetup& aspi = description.aspi;
    text += "aspi";
    text += Field("present", aspi.present ? "yes" : "no");
    text += " status=" + Hex(aspi.status);
    // A negative adapter count is left out, so a re-parse derives it again from the adapters and
    // drives.
    if (aspi.adapters >= 0) text += Field("adapters", aspi.adapters);
    text += "\n";
  }
  for (const AdapterSetup& adapter : description.adapters) {
    text += "adapter" + Field("index", adapter.index);
    if (!adapter.name.empty()) text += Field("name", adapter.name);
    text += Field("inquiry", adapter.inquiry_ok ? "ok" : "fail") + "\n";
  }
  for (const DriveSetup& drive : description.drives) {
    const DriveIdentity& id = drive.identity;
    // Every drive field is written out, including those at their defaults, so a re-parse never
    // falls back to default path numbering. The identity is written already padded, which fits the
    // widths the parser allows.
    text += "drive" + Field("adapter", drive.adapter) + Field("target", drive.target) + Field("lun", drive.lun) +
            Field("type", id.device_type) + Field("vendor", id.vendor) + Field("product", id.product) +
            Field("revision", id.revision) + Field("model", id.model) + Field("version", id.version) +
            Field("latency_us", drive.latency_us) + Field("path", drive.path) +
            Field("open_error", drive.open_error);
    if (!drive.state_file.empty()) text += Field("state", drive.state_file);
    text += Field("completion", DriveCompletionName(drive.completion));
    text += "\n";
  }
  for (const FaultSetup& setup : description.faults) {
    const Fault& fault = setup.fault;
    text += "fault" + Field("drive", static_cast<int64_t>(setup.drive)) + Field("kind", CommandKindName(fault.kind)) +
            Field("effect", FaultEffectName(fault.effect)) + Field("first", fault.first) +
            Field("times", fault.times) + Field("offset", fault.chunk_offset);
    // key/asc/ascq are accepted only with effect=check, and byte only with effect=corrupt, so each
    // is written only for its effect.
    if (fault.effect == FaultEffect::kCheckCondition) {
      text += " key=" + Hex(fault.sense_key) + " asc=" + Hex(fault.asc) + " ascq=" + Hex(fault.ascq);
    }
    if (fault.effect == FaultEffect::kCorruptData) {
      switch (fault.corrupt_place) {
        case CorruptPlace::kFirst: text += " byte=first"; break;
        case CorruptPlace::kLast: text += " byte=last"; break;
        case CorruptPlace::kAt: text += Field("byte", int64_t{fault.corrupt_byte}); break;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace odflash::sim
