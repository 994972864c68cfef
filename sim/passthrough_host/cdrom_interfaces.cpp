/*
 * Derives, for each CD-ROM drive line, the names a Windows program sees and the plain file behind
 * them. CdromInterfaces builds that list, and CdromRegistryFile turns it into REGEDIT4 text that
 * deletes old keys and then adds each interface.
 */
#include "sim/passthrough_host/cdrom_interfaces.h"

#include <cctype>
#include <cstdio>

#include "sim/aspi_dll/layer_paths.h"

namespace odflash::sim {
namespace {

constexpr char kClassKey[] =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\";
constexpr char kEnumKey[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\";

std::string Replaced(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A string value in a registry file: backslashes and quotes escaped.
std::string RegString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string DeviceFileOf(const std::string& description_path, size_t drive) {
  return JoinPath(FolderOf(description_path), "odflash-cdrom-" + std::to_string(drive) + ".dev");
}

std::vector<CdromInterface> CdromInterfaces(const DriveDescription& description,
                                            const std::string& description_path) {
  std::vector<CdromInterface> interfaces;
  for (size_t i = 0; i < description.drives.size(); ++i) {
    const DriveSetup& drive = description.drives[i];
    if (drive.identity.device_type != 5) continue;  // not a CD-ROM: no interface of that class
    char unique[32];
    // The first field counts the interfaces made so far, so positions run 00, 01 with no gap when
    // lines are skipped; the second CD-ROM at adapter 1, target 3, lun 0 gets "01&1&3&0".
    std::snprintf(unique, sizeof unique, "%02u&%u&%u&%u", static_cast<unsigned>(interfaces.size()),
                  static_cast<unsigned>(drive.adapter), static_cast<unsigned>(drive.target),
                  static_cast<unsigned>(drive.lun));
    CdromInterface cdrom;
    cdrom.drive = i;
    cdrom.instance_id = std::string(kInstancePrefix) + "\\" + unique;
    const std::string name = Replaced(cdrom.instance_id, '\\', '#') + "#" + kCdromInterfaceClass;
    cdrom.symbolic_link = "\\\\?\\" + name;
    cdrom.dosdevice_name = Lower(name);
    cdrom.device_file = DeviceFileOf(description_path, i);
    // A drive with an open error still gets its interface and registry entries.
    cdrom.opens = drive.open_error == 0;
    interfaces.push_back(cdrom);
  }
  return interfaces;
}

std::string CdromRegistryFile(const std::vector<CdromInterface>& interfaces) {
  std::string text = "REGEDIT4\n\n";
  // The leading minus deletes the whole key, so entries an earlier set-up left go even when this
  // list is shorter.
  text += std::string("[-") + kClassKey + kCdromInterfaceClass + "]\n\n";
  text += std::string("[-") + kEnumKey + kInstancePrefix + "]\n\n";
  for (const CdromInterface& cdrom : interfaces) {
    // The interface key is the link with "\\?\" written "##?#".
    const std::string key = std::string(kClassKey) + kCdromInterfaceClass + "\\##?#" +
                            cdrom.symbolic_link.substr(4);
    text += "[" + key + "]\n";
    text += "\"DeviceInstance\"=" + RegString(cdrom.instance_id) + "\n\n";
    text += "[" + key + "\\#]\n";
    text += "\"SymbolicLink\"=" + RegString(cdrom.symbolic_link) + "\n\n";
    // Without it the interface is not "present".
    text += "[" + key + "\\#\\Control]\n";
    text += "\"Linked\"=dword:00000001\n\n";
    text += "[" + std::string(kEnumKey) + cdrom.instance_id + "]\n";
    text += "\"ClassGUID\"=" + RegString(kCdromSetupClass) + "\n\n";
  }
  return text;
}

}  // namespace odflash::sim
