/*
 * Runs pass-through requests on the simulated drives that Configure builds. For each request it
 * pads the command block, maps direction and buffer onto the virtual drive, and turns the drive's
 * result into the driver's answer with sense. It then writes one trace line in the ASPI layer's
 * format and saves drive state after a good update order.
 */
#include "sim/passthrough_host/pass_through_host.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "scsi/request_block.h"
#include "sim/aspi_dll/trace_line.h"
#include "sim/host_request.h"

namespace odflash::sim {
namespace {

const char* DirectionName(HostDirection direction) {
  switch (direction) {
    case HostDirection::kFromDevice:
      return "from_device";
    case HostDirection::kToDevice:
      return "to_device";
    case HostDirection::kNone:
      break;
  }
  return "none";
}

}  // namespace

// e.g. 512 bytes to the device gives notify plus out; 0 bytes in any direction gives notify alone.
uint8_t TraceFlagsOf(HostDirection direction, uint32_t length) {
  if (length == 0 || direction == HostDirection::kNone) return kSrbEventNotify;
  return static_cast<uint8_t>(kSrbEventNotify |
                              (direction == HostDirection::kToDevice ? kSrbDirOut : kSrbDirIn));
}

SimPassThroughHost::SimPassThroughHost(TraceSink& trace, std::function<void(uint32_t)> pause)
    : trace_(trace), pause_(std::move(pause)), drives_(trace) {}

bool SimPassThroughHost::Configure(const LayerPaths& paths) {
  DriveDescription description;
  std::string error;
  if (!LoadDriveDescription(paths.description, &description, &error)) {
    trace_.Write("# no drive: " + error);
    configured_ = false;
    return false;
  }
  Configure(description, paths);
  return true;
}

void SimPassThroughHost::Configure(const DriveDescription& description, const LayerPaths& paths) {
  // Set even when the description holds no drive.
  configured_ = true;
  trace_.Write("# pass-through host, description " + paths.description + ": " +
               std::to_string(description.drives.size()) + " drive(s)");
  drives_.Build(description, paths, false);
}

ScsiAddress SimPassThroughHost::AddressOf(size_t drive) const {
  const DriveSetup& setup = drives_.setup(drive);
  ScsiAddress address;
  // Channel stays 0.
  address.host = setup.adapter;
  address.target = setup.target;
  address.lun = setup.lun;
  return address;
}

PassThroughAnswer SimPassThroughHost::Execute(size_t index, const PassThroughCommand& command) {
  const DriveSetup& setup = drives_.setup(index);
  // The latency is paid before the command runs, and only when a pause function was given.
  if (setup.latency_us > 0 && pause_) pause_(setup.latency_us);

  // Every command goes to the drive as a 12-byte block; a shorter one is
  // padded with zeros, as the system's driver would send it.
  uint8_t cdb[16] = {};
  // A block longer than 16 bytes is cut to 16, while the trace still records the caller's
  // cdb_length.
  std::memcpy(cdb, command.cdb, std::min(command.cdb_length, sizeof cdb));
  DataDirection direction = DataDirection::kNone;
  uint8_t* data = nullptr;
  // A zero length or no direction gives the drive no buffer, so a "from device" request of length
  // 0 runs as a no-data command.
  if (command.length > 0 && command.direction != HostDirection::kNone) {
    direction = command.direction == HostDirection::kToDevice ? DataDirection::kOut : DataDirection::kIn;
    data = command.data;
  }
  const CommandResult result = drives_.drive(index).Execute(cdb, direction, data, data ? command.length : 0);

  PassThroughAnswer answer;
  TraceRequest trace;
  trace.name = request_name_;
  trace.ha = setup.adapter;
  trace.target = setup.target;
  trace.lun = setup.lun;
  trace.flags = TraceFlagsOf(command.direction, command.length);
  std::memcpy(trace.cdb, cdb, sizeof trace.cdb);
  trace.cdb_length = command.cdb_length;
  trace.length = command.length;
  const std::string request = std::string(" dir=") + DirectionName(command.direction) +
                              " timeout_ms=" + std::to_string(command.timeout_ms);
  // A hung command leaves scsi_status, sense and transferred at their zero defaults; only
  // timed_out is set.
  if (result.hung) {
    // The driver gives up after its time-out; the call then fails.
    answer.timed_out = true;
    trace.status = kSsPending;
    trace.extra = request + " completion=timeout";
    trace_.Write(FormatTraceLine(trace));
    return answer;
  }

  answer.scsi_status = result.scsi_status;
  answer.transferred = result.transferred;
  if (result.scsi_status == kScsiStatusCheckCondition) {
    WriteFixedSense(result, answer.sense, sizeof answer.sense);
    // Sense is built in full, but only as many bytes as the caller takes are reported: room 0
    // reports none, room 32 reports 18.
    answer.sense_length = static_cast<uint8_t>(std::min<size_t>(command.sense_room, sizeof answer.sense));
    trace.asc = result.asc;
    trace.ascq = result.ascq;
  }
  const bool good = result.scsi_status == kScsiStatusGood;
  // Any status but good, check condition or other, is traced as an error.
  trace.status = good ? kSsComp : kSsErr;
  trace.extra = request + " scsi_status=0x" + HexBytes(&answer.scsi_status, 1) +
                " transferred=" + std::to_string(answer.transferred) + " completion=now";
  trace_.Write(FormatTraceLine(trace));
  // Saved before the caller sees the answer: a program that ends right
  // after a successful update leaves the new firmware behind.
  if (good && VirtualDrive::Classify(cdb) == CommandKind::kUpdateOrder) drives_.SaveState(index);
  return answer;
}

void SimPassThroughHost::NoteUnsimulated(size_t drive, const std::string& what) {
  trace_.Write("# drive " + std::to_string(drive) + ": " + what + " not simulated");
}

}  // namespace odflash::sim
