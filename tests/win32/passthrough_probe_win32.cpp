// Probe of the pass-through binding's own calls: the device-setup library
// loaded at run time and its interface set, device opening, the ioctl on a
// handle that is no SCSI device, and the system's error texts. (Wine has no
// CD-ROM interface here; device_probe covers discovery as a whole.)
#include <windows.h>

#include <cstdio>
#include <string>

#include "scsi/passthrough_win32.h"
#include "scsi/request_block.h"
#include "tests/win32/probe_report.h"

namespace {

using odflash::probe::Number;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kCodeWithoutText = 0x2000ABCD;  // customer bit: no system text
constexpr uint32_t kErrorBadExeFormat = 193;       // "%1 is not a valid Win32 application."

}  // namespace

int main() {
  odflash::probe::Report report("passthrough_probe");
  odflash::Win32PassThrough port;

  report.Check(::GetModuleHandleA("setupapi.dll") == nullptr,
               "device-setup library not loaded before it is needed");
  report.Check(port.OpenInterfaceSet(), "CD-ROM interface set opens");
  report.Check(::GetModuleHandleA("setupapi.dll") != nullptr,
               "device-setup library loaded at run time");
  uint32_t found = 0;
  while (found < 8 && port.EnumInterface(found)) {
    std::string path;
    report.Check(port.GetInterfacePath(found, &path) && !path.empty(),
                 "path of an enumerated interface", path);
    ++found;
  }
  std::printf("interfaces %u\n", found);
  std::string path = "unchanged";
  report.Check(!port.GetInterfacePath(found, &path) && path == "unchanged",
               "no path for an interface that was not enumerated");
  port.CloseInterfaceSet();
  report.Check(!port.EnumInterface(0), "closed set enumerates nothing");
  report.Check(port.OpenInterfaceSet(), "interface set opens again");
  port.CloseInterfaceSet();

  report.Check(port.OpenDevice("\\\\.\\OdflashNoSuchDevice") == nullptr,
               "missing device does not open");
  const uint32_t open_error = port.GetLastError();
  report.Check(open_error != 0, "failed open leaves an error code", Number(open_error));

  // An ordinary file opened like a device: the pass-through ioctl fails on
  // it and leaves an error code, as on a drive whose driver refuses it.
  char temp_dir[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp_dir);
  const std::string file = std::string(temp_dir) + "odflash_ioctl_probe.bin";
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fputs("not a drive", f);
    std::fclose(f);
  }
  odflash::OsHandle handle = port.OpenDevice(file);
  report.Check(handle != nullptr, "file opens for reading and writing, shared");
  odflash::PassThroughRecord record = {};
  record.Length = 44;
  uint32_t returned = 99;
  const bool ioctl_ok = port.DeviceIoControl(handle, odflash::kIoctlScsiPassThroughDirect, &record,
                                             sizeof(record), &returned);
  const uint32_t ioctl_error = port.GetLastError();
  report.Check(!ioctl_ok && ioctl_error != 0 && returned == 0,
               "pass-through ioctl on a plain file fails with an error code",
               Number(ioctl_error));

  std::string text;
  uint32_t format_error = 0;
  report.Check(port.FormatSystemMessage(kErrorFileNotFound, &text, &format_error) &&
                   !text.empty() && text.size() < 80,
               "system text of error 2", text);
  std::printf("text-of-2 %s", text.c_str());
  text = "unchanged";
  report.Check(!port.FormatSystemMessage(kCodeWithoutText, &text, &format_error) &&
                   format_error != 0 && text == "unchanged",
               "code without a system text gives the formatting error", Number(format_error));
  std::printf("format-error %u\n", format_error);
  // A text with an insert comes back as it stands: no argument is read.
  text.clear();
  report.Check(port.FormatSystemMessage(kErrorBadExeFormat, &text, &format_error) &&
                   text.find("%1") != std::string::npos,
               "system text of error 193 with its insert left as it stands", text);
  return report.ExitCode();
}
