// The simulated CD-ROM drives as a system's SCSI pass-through driver serves
// them: the second simulated host layer beside our WNASPI32.DLL. Under Wine
// the program's pass-through requests become Linux SG_IO calls on the device
// files of the drives; the preload library (preload_linux.cpp) hands each of
// them to this object, which runs it on the virtual drive of the same
// description file, with the same state files, faults and trace lines as the
// simulated ASPI layer.
//
// Everything here is portable; the translation from and to SG_IO lives in
// sg_io_bridge_linux.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/simulated_drives.h"
#include "sim/aspi_dll/trace_sink.h"
#include "sim/drive_description.h"

namespace odflash::sim {

// The data direction a pass-through request states.
enum class HostDirection { kNone, kFromDevice, kToDevice };

// One pass-through request: the command block, the direction and buffer,
// and the driver's time-out.
struct PassThroughCommand {
  const uint8_t* cdb = nullptr;
  size_t cdb_length = 0;
  HostDirection direction = HostDirection::kNone;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeout_ms = 0;
  uint8_t sense_room = 0;  // bytes of sense the caller takes
};

// What the driver gives back.
struct PassThroughAnswer {
  bool timed_out = false;  // the driver gave up: the call fails with a time-out
  uint8_t scsi_status = 0;
  uint8_t sense[18] = {};
  uint8_t sense_length = 0;  // bytes of `sense` written, at most the caller's room
  uint32_t transferred = 0;  // data bytes moved
};

// Where the system places a drive: host adapter, channel, target, LUN.
struct ScsiAddress {
  uint8_t host = 0;
  uint8_t channel = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
};

class SimPassThroughHost {
 public:
  // `pause` performs a drive's latency (a real pause in the preload library).
  SimPassThroughHost(TraceSink& trace, std::function<void(uint32_t)> pause);
  SimPassThroughHost(const SimPassThroughHost&) = delete;
  SimPassThroughHost& operator=(const SimPassThroughHost&) = delete;

  // Reads the description and each drive's state. False, with the reason in
  // the trace, when the description is missing or bad: no drive answers.
  bool Configure(const LayerPaths& paths);
  void Configure(const DriveDescription& description, const LayerPaths& paths);

  bool configured() const { return configured_; }
  size_t drive_count() const { return drives_.count(); }
  const VirtualDrive& drive(size_t index) const { return drives_.drive(index); }
  const std::string& state_path(size_t index) const { return drives_.state_path(index); }

  // The drive's address as the system reports it (adapter, channel 0,
  // target, LUN of its drive line).
  ScsiAddress AddressOf(size_t drive) const;

  // Runs one request on a drive (an index below drive_count()). A request
  // "from the device" without a length has no data: that is how the system
  // sends a command without data when the caller names no direction. A
  // command the drive never completes times out.
  PassThroughAnswer Execute(size_t drive, const PassThroughCommand& command);

  // A request of the system the host does not simulate, for the trace.
  void NoteUnsimulated(size_t drive, const std::string& what);

  // The name that starts each request's trace line: SG_IO unless the
  // requests reach the drives another way (a USB drive's bulk transport).
  void SetRequestName(std::string name) { request_name_ = std::move(name); }

 private:
  TraceSink& trace_;
  std::function<void(uint32_t)> pause_;
  bool configured_ = false;
  std::string request_name_ = "SG_IO";
  SimulatedDrives drives_;
};

// The request-block flags a request with this direction and length stands
// for in the trace: 0x48 in, 0x50 out, 0x40 no data.
uint8_t TraceFlagsOf(HostDirection direction, uint32_t length);

}  // namespace odflash::sim
