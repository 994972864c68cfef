// A drive's programmed firmware kept in a file, so that a later process (the
// next run of the updater over the simulated ASPI layer) finds the drive
// reporting the version it was programmed with.
//
// The file: text lines, then the image's raw bytes.
//   odflash-drive-state 1
//   vendor <hex bytes>      (and product, revision, model, version: the
//                            padded identity fields, two hex digits a byte)
//   type <n>
//   program_count <n>
//   update_mode <n>
//   image <size>
//   <size bytes>
#pragma once

#include <string>

#include "sim/virtual_drive.h"

namespace odflash::sim {

enum class StateLoad {
  kLoaded,
  kMissing,  // no such file (or not readable): the drive keeps its described identity
  kDamaged,  // a file that is not a state file, or is cut short
};

bool SaveFirmwareState(const std::string& path, const FirmwareState& state, std::string* error);
// *state is changed only when the result is kLoaded.
StateLoad LoadFirmwareState(const std::string& path, FirmwareState* state, std::string* error);

// The file contents, for callers that keep them elsewhere.
std::string EncodeFirmwareState(const FirmwareState& state);
bool DecodeFirmwareState(const std::string& bytes, FirmwareState* state, std::string* error);

}  // namespace odflash::sim
