// The virtual drives of one simulated machine, as every simulated host layer
// (our WNASPI32.DLL, and the pass-through host that answers Wine's SG_IO)
// keeps them: one drive per drive line of the description, each restored
// from its state file when a process starts and saved to it after every
// successful update order, with a trace line for each.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/trace_sink.h"
#include "sim/drive_description.h"
#include "sim/virtual_drive.h"

namespace odflash::sim {

class SimulatedDrives {
 public:
  explicit SimulatedDrives(TraceSink& trace) : trace_(trace) {}
  SimulatedDrives(const SimulatedDrives&) = delete;
  SimulatedDrives& operator=(const SimulatedDrives&) = delete;

  // Builds the drives of `description` (without latency: each host layer
  // performs it itself, outside its own lock) and loads each drive's state
  // file, tracing one "# drive N ..." line per drive. `completion` adds the
  // drive's completion mode to that line (the ASPI layer's own notion).
  void Build(const DriveDescription& description, const LayerPaths& paths, bool with_completion);
  // After a successful update order: the drive's programmed firmware goes
  // to its state file (traced).
  void SaveState(size_t index);

  size_t count() const { return drives_.size(); }
  VirtualDrive& drive(size_t index) { return *drives_[index]; }
  const VirtualDrive& drive(size_t index) const { return *drives_[index]; }
  const DriveSetup& setup(size_t index) const { return description_.drives[index]; }
  const std::string& state_path(size_t index) const { return state_paths_[index]; }
  const DriveDescription& description() const { return description_; }

 private:
  void LoadState(size_t index, bool with_completion);

  TraceSink& trace_;
  DriveDescription description_;
  std::vector<std::unique_ptr<VirtualDrive>> drives_;
  std::vector<std::string> state_paths_;
};

// An identity field without its padding.
std::string TrimmedField(std::string text);

}  // namespace odflash::sim
