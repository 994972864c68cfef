// Where the simulated layer looks for its description, trace and state files.
#include <gtest/gtest.h>

#include "sim/aspi_dll/layer_paths.h"

namespace odflash::sim {
namespace {

// The four environment fields are, in order, the description, trace and state-directory variables
// and the module's own path.
struct PathCase {
  const char* name;
  LayerEnvironment environment;
  const char* description;
  const char* trace;
  const char* state_dir;
};

// An empty variable falls back to the module's folder, kept with its trailing separator:
// "C:\run\WNASPI32.DLL" gives "C:\run\" and "C:\run\odflash-drives.txt". Set variables are used
// exactly as given, even "Z:\state" with no separator. An unknown module path leaves bare file
// names and an empty state folder, and a drive-relative "C:WNASPI32.DLL" keeps "C:" as its folder.
const PathCase kPathCases[] = {
    {"beside the DLL", {"", "", "", "C:\\run\\WNASPI32.DLL"},
     "C:\\run\\odflash-drives.txt", "C:\\run\\odflash-trace.txt", "C:\\run\\"},
    {"variables win", {"Z:\\m\\drives.txt", "Z:\\m\\t.txt", "Z:\\state", "C:\\run\\WNASPI32.DLL"},
     "Z:\\m\\drives.txt", "Z:\\m\\t.txt", "Z:\\state"},
    {"each variable alone", {"", "/tmp/trace.txt", "", "C:\\run\\WNASPI32.DLL"},
     "C:\\run\\odflash-drives.txt", "/tmp/trace.txt", "C:\\run\\"},
    {"forward slashes", {"", "", "", "/opt/sim/WNASPI32.DLL"},
     "/opt/sim/odflash-drives.txt", "/opt/sim/odflash-trace.txt", "/opt/sim/"},
    {"module path unknown", {"", "", "", ""}, "odflash-drives.txt", "odflash-trace.txt", ""},
    {"drive-relative module", {"", "", "", "C:WNASPI32.DLL"},
     "C:odflash-drives.txt", "C:odflash-trace.txt", "C:"},
};

TEST(LayerPaths, EnvironmentFirstThenBesideTheDll) {
  for (const PathCase& c : kPathCases) {
    const LayerPaths paths = ResolveLayerPaths(c.environment);
    EXPECT_EQ(paths.description, c.description) << c.name;
    EXPECT_EQ(paths.trace, c.trace) << c.name;
    EXPECT_EQ(paths.state_dir, c.state_dir) << c.name;
  }
}

// One drive's address and state= value, together with the state folder and the path the drive's
// state file must resolve to.
struct StateCase {
  const char* name;
  const char* state_file;  // the drive line's state=
  uint8_t adapter, target, lun;
  const char* state_dir;
  const char* expected;
};

// With no state=, the file is named odflash-drive-<adapter>-<target>.state, with -<lun> added only
// for a nonzero lun. It goes in the state folder, and a missing separator is added in the folder's
// own style: "Z:\state" gets a backslash and "/tmp/st" a slash. A relative state= resolves beside
// the description file (Z:\m\), while drive-letter or rooted names are used unchanged.
const StateCase kStateCases[] = {
    {"default name in the state folder", "", 0, 1, 0, "C:\\run\\", "C:\\run\\odflash-drive-0-1.state"},
    {"state folder without separator", "", 2, 5, 0, "Z:\\state", "Z:\\state\\odflash-drive-2-5.state"},
    {"unix state folder", "", 1, 0, 0, "/tmp/st", "/tmp/st/odflash-drive-1-0.state"},
    {"a logical unit of its own", "", 0, 1, 3, "C:\\run\\", "C:\\run\\odflash-drive-0-1-3.state"},
    {"no folder at all", "", 0, 0, 0, "", "odflash-drive-0-0.state"},
    {"relative state= beside the description", "d1.state", 0, 1, 0, "C:\\elsewhere\\", "Z:\\m\\d1.state"},
    {"absolute state= as given", "C:\\keep\\d.state", 0, 1, 0, "C:\\elsewhere\\", "C:\\keep\\d.state"},
    {"rooted state= as given", "/var/d.state", 0, 1, 0, "C:\\elsewhere\\", "/var/d.state"},
};

TEST(LayerPaths, EachDriveHasItsOwnStateFile) {
  for (const StateCase& c : kStateCases) {
    LayerPaths paths;
    paths.description = "Z:\\m\\drives.txt";
    paths.state_dir = c.state_dir;
    DriveSetup drive;
    drive.adapter = c.adapter;
    drive.target = c.target;
    drive.lun = c.lun;
    drive.state_file = c.state_file;
    EXPECT_EQ(DriveStatePath(paths, drive), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace odflash::sim
