// odflash-sim-cdroms: prepares a Wine prefix so that a program on the
// pass-through road finds the simulated CD-ROM drives of a description.
//
//   odflash-sim-cdroms setup <description> <dosdevices folder> <registry file>
//   odflash-sim-cdroms clear <dosdevices folder> <registry file>
//
// setup makes each drive's device file (an empty plain file beside the
// description), links it into the dosdevices folder under the interface's
// name, and writes a registry file that registers exactly these interfaces
// (import it with regedit). It prints one line per interface. clear removes
// the links and writes a registry file that removes the interfaces. Both
// first remove whatever an earlier set-up left.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "sim/drive_description.h"
#include "sim/passthrough_host/cdrom_interfaces.h"

namespace fs = std::filesystem;
using namespace odflash::sim;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: odflash-sim-cdroms setup <description> <dosdevices folder> <registry file>\n"
               "       odflash-sim-cdroms clear <dosdevices folder> <registry file>\n");
  return 2;
}

// Links an earlier set-up made (their names begin with our instance prefix).
void RemoveOldLinks(const fs::path& dosdevices) {
  std::error_code ignored;
  const std::string prefix = "scsi#cdrom&odflash_sim#";
  for (const fs::directory_entry& entry : fs::directory_iterator(dosdevices, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) fs::remove(entry.path(), ignored);
  }
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "clear") {
    RemoveOldLinks(args[1]);
    return WriteText(args[2], CdromRegistryFile({})) ? 0 : 1;
  }
  if (args.size() != 4 || args[0] != "setup") return Usage();

  DriveDescription description;
  std::string error;
  if (!LoadDriveDescription(args[1], &description, &error)) {
    std::fprintf(stderr, "odflash-sim-cdroms: %s: %s\n", args[1].c_str(), error.c_str());
    return 1;
  }
  const fs::path dosdevices = args[2];
  RemoveOldLinks(dosdevices);
  const std::vector<CdromInterface> interfaces = CdromInterfaces(description, args[1]);
  for (const CdromInterface& cdrom : interfaces) {
    std::error_code failed;
    if (!fs::exists(cdrom.device_file)) std::ofstream(cdrom.device_file, std::ios::binary);
    if (cdrom.opens) {
      fs::create_symlink(fs::absolute(cdrom.device_file), dosdevices / cdrom.dosdevice_name, failed);
      if (failed) {
        std::fprintf(stderr, "odflash-sim-cdroms: link %s: %s\n", cdrom.dosdevice_name.c_str(),
                     failed.message().c_str());
        return 1;
      }
    }
    const DriveSetup& drive = description.drives[cdrom.drive];
    std::printf("%s drive=%zu ha=%u target=%u lun=%u file=%s opens=%s\n", cdrom.symbolic_link.c_str(),
                cdrom.drive, static_cast<unsigned>(drive.adapter), static_cast<unsigned>(drive.target),
                static_cast<unsigned>(drive.lun), cdrom.device_file.c_str(), cdrom.opens ? "yes" : "no");
  }
  return WriteText(args[3], CdromRegistryFile(interfaces)) ? 0 : 1;
}
