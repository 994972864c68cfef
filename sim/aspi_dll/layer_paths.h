// Where the simulated ASPI layer finds its files: the drive description, the
// trace it appends to and the drives' state files. Each can be named by an
// environment variable; otherwise it lies beside the DLL itself, so that a
// folder holding the program, WNASPI32.DLL and odflash-drives.txt is a whole
// simulated machine.
#pragma once

#include <cstdint>
#include <string>

#include "sim/drive_description.h"

namespace odflash::sim {

constexpr char kDrivesVariable[] = "ODFLASH_SIM_DRIVES";
constexpr char kTraceVariable[] = "ODFLASH_SIM_TRACE";
constexpr char kStateDirVariable[] = "ODFLASH_SIM_STATE_DIR";

constexpr char kDefaultDescriptionName[] = "odflash-drives.txt";
constexpr char kDefaultTraceName[] = "odflash-trace.txt";

// The inputs, as the system gave them: an unset variable is an empty string.
struct LayerEnvironment {
  std::string drives;       // ODFLASH_SIM_DRIVES: the description file
  std::string trace;        // ODFLASH_SIM_TRACE: the trace file
  std::string state_dir;    // ODFLASH_SIM_STATE_DIR: folder of the state files
  std::string module_path;  // the DLL's own file (empty if unknown)
};

struct LayerPaths {
  std::string description;
  std::string trace;
  std::string state_dir;  // empty: the current folder
};

LayerPaths ResolveLayerPaths(const LayerEnvironment& environment);

// The state file of one drive: the drive line's state= (a relative name
// lies beside the description file), else
// odflash-drive-<adapter>-<target>.state in the state folder (with
// -<lun> added for a logical unit other than 0, so no two drives share one).
std::string DriveStatePath(const LayerPaths& paths, const DriveSetup& drive);

// The folder part of a path, with its last separator ('\' or '/'), or empty
// when the path has none.
std::string FolderOf(const std::string& path);
// `name` inside `folder`, which may or may not end in a separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// True for "\x", "/x" and "C:..." names.
bool IsAbsolutePath(const std::string& path);

}  // namespace odflash::sim
