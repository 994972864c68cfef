/*
 * Keeps one machine's virtual drives together with their description and state-file paths. Build
 * copies the description, builds the drives with no delay function, and then, for each drive in
 * order, works out its state path and restores any saved firmware, writing one trace line per
 * drive. SaveState later writes a drive's current firmware back to that same path. drives_,
 * state_paths_ and description_.drives are indexed in parallel, so LoadState and SaveState need
 * Build to have run first and need an index below count().
 */
#include "sim/aspi_dll/simulated_drives.h"

#include "sim/drive_state.h"

namespace odflash::sim {

// Only trailing spaces and NULs are removed, and leading padding stays: "DRV  \0\0" becomes "DRV",
// and a field made only of padding becomes empty.
std::string TrimmedField(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

void SimulatedDrives::Build(const DriveDescription& description, const LayerPaths& paths,
                            bool with_completion) {
  description_ = description;
  // An empty std::function goes in as the delay, so the drives themselves never wait.
  drives_ = BuildDrives(description_, nullptr);
  // Cleared so that a second Build starts from no paths; each push_back then keeps the vector
  // one-to-one with drives_.
  state_paths_.clear();
  for (size_t i = 0; i < drives_.size(); ++i) {
    // This relies on BuildDrives creating exactly one drive per description_.drives entry, in the
    // same order.
    state_paths_.push_back(DriveStatePath(paths, description_.drives[i]));
    LoadState(i, with_completion);
  }
}

void SimulatedDrives::LoadState(size_t index, bool with_completion) {
  const DriveSetup& setup = description_.drives[index];
  const std::string& path = state_paths_[index];
  std::string note;
  FirmwareState state;
  std::string error;
  // Only kLoaded changes the drive; a missing or damaged file just alters the note at the end of
  // the trace line.
  switch (LoadFirmwareState(path, &state, &error)) {
    case StateLoad::kLoaded:
      drives_[index]->RestoreFirmwareState(state);
      note = "state " + path + " loaded";
      break;
    case StateLoad::kMissing:
      note = "state " + path + " none";
      break;
    case StateLoad::kDamaged:
      // The drive keeps its described firmware; the next update overwrites the file.
      note = "state " + path + " damaged (" + error + "), ignored";
      break;
  }
  const DriveIdentity& identity = drives_[index]->identity();
  // For example: "# drive 0 ha=0 target=1 lun=0 type=5 model=X version=1.0 completion=now
  // latency_us=0 state p loaded".
  std::string line = "# drive " + std::to_string(index) + " ha=" + std::to_string(setup.adapter) +
                     " target=" + std::to_string(setup.target) + " lun=" + std::to_string(setup.lun) +
                     " type=" + std::to_string(identity.device_type) +
                     " model=" + TrimmedField(identity.model) +
                     " version=" + TrimmedField(identity.version);
  if (with_completion) line += std::string(" completion=") + DriveCompletionName(setup.completion);
  line += " latency_us=" + std::to_string(setup.latency_us) + " " + note;
  trace_.Write(line);
}

void SimulatedDrives::SaveState(size_t index) {
  std::string error;
  const std::string& path = state_paths_[index];
  // A failed save is only traced, with the error text; the drive keeps its programmed firmware in
  // memory, and nothing retries the save.
  if (SaveFirmwareState(path, drives_[index]->firmware_state(), &error)) {
    trace_.Write("# drive " + std::to_string(index) + " programmed, version " +
                 TrimmedField(drives_[index]->identity().version) + ", state saved to " + path);
  } else {
    trace_.Write("# drive " + std::to_string(index) + " programmed, state not saved: " + error);
  }
}

}  // namespace odflash::sim
