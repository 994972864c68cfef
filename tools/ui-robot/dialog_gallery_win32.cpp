// dialog-gallery: shows each dialog of the program with sample data, so that
// the UI robot and screenshots can check the dialogs under Wine without a
// drive, a package or the whole program. It prints what the dialogs gave
// back, one line at a time.
//
//   dialog-gallery message TYPE ICON TEXT   the message dialog; prints "result N"
//                                           (TEXT may hold \r, \n escapes)
//   dialog-gallery select SCENARIO [ARG1]   the selection dialog over sample drives;
//                                           ARG1 is the first command-line argument
//   dialog-gallery progress                 the progress window, in four steps
//   dialog-gallery debug                    the debug window with one dump
//
// Selection scenarios: one (one drive, one image), three (one drive, three
// images), multi (three drives, two of them listed), dos (a DOS-only drive
// listed before an ordinary one), empty (no drive has an image).
//
// The progress and debug windows move on to their next step when the named
// event "odflash-gallery-step" is set (the robot's "signal" command), and
// give up after a minute.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/logic/update_app.h"
#include "flash/flash_engine.h"
#include "package/drive_identity.h"
#include "package/package_format.h"
#include "platform/win32_kernel.h"
#include "platform/win32_message_box.h"
#include "res/resource_ids.h"
#include "scsi/aspi_port.h"
#include "scsi/passthrough_port.h"
#include "scsi/scsi_transport.h"
#include "tools/ui-robot/robot_script.h"
#include "ui/app_module_win32.h"
#include "ui/control_library_win32.h"
#include "ui/debug_dlg_win32.h"
#include "ui/logic/log_file.h"
#include "ui/logic/update_dlg_logic.h"
#include "ui/message_dlg_win32.h"
#include "ui/progress_dlg_win32.h"
#include "ui/update_dlg_win32.h"
#include "ui/win32_handles_win32.h"

namespace odflash {
namespace gallery {
namespace {

constexpr char kStepEventName[] = "odflash-gallery-step";
constexpr DWORD kStepTimeoutMs = 60000;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// No drive is reached from the gallery: the device layer sees no adapter
// and no interface, so selecting a drive changes nothing.
class NoAspi : public AspiLibrary {
 public:
  bool Load() override { return false; }
  uint32_t GetASPI32SupportInfo() override { return 0; }
  uint32_t SendASPI32Command(void*) override { return 0; }
};

class NoPassThrough : public PassThroughPort {
 public:
  bool OpenInterfaceSet() override { return false; }
  bool EnumInterface(uint32_t) override { return false; }
  bool GetInterfacePath(uint32_t, std::string*) override { return false; }
  void CloseInterfaceSet() override {}
  OsHandle OpenDevice(const std::string&) override { return nullptr; }
  bool DeviceIoControl(OsHandle, uint32_t, void*, uint32_t, uint32_t*) override { return false; }
  uint32_t GetLastError() override { return 0; }
  bool FormatSystemMessage(uint32_t, std::string*, uint32_t*) override { return false; }
};

DriveInfo Drive(const char* product, const char* vendor, const char* model, const char* version) {
  DriveInfo drive;
  drive.strProduct = product;
  drive.strVendor = vendor;
  drive.strModel = model;
  drive.strVersion = version;
  drive.strRevision = version;
  return drive;
}

ImageEntry Image(const char* version) {
  ImageEntry image;
  image.dwSize = 0x80000;
  image.strVersion = version;
  return image;
}

struct Scenario {
  std::vector<DriveInfo> drives;
  std::vector<ImageEntry> images;
};

bool MakeScenario(const std::string& name, Scenario* scenario) {
  if (name == "one") {
    scenario->drives = {Drive("CDRW OD-5224S   ", "ODSIM   ", "OD-5224S  ", "1.0A")};
    scenario->images = {Image("OD-5224S  1.2B")};
  } else if (name == "three") {
    scenario->drives = {Drive("CDRW OD-5224S   ", "ODSIM   ", "OD-5224S  ", "1.0A")};
    scenario->images = {Image("OD-5224S  1.1A"), Image("OD-4012X  2.0C"),
                        Image("OD-5224S  1.2B"), Image("OD-5224S  1.3C")};
  } else if (name == "multi") {
    scenario->drives = {Drive("CDRW OD-5224S   ", "ODSIM   ", "OD-5224S  ", "1.0A"),
                        Drive("DVD OD-9000     ", "OTHERCO ", "OD-9000   ", "3.0A"),
                        Drive("CDRW OD-4012X   ", "ODSIM   ", "OD-4012X  ", "1.9Z")};
    scenario->images = {Image("OD-5224S  1.1A"), Image("OD-4012X  2.0C"),
                        Image("OD-5224S  1.2B")};
  } else if (name == "dos") {
    scenario->drives = {Drive("CDRW K52R-T     ", "ODSIM   ", DosOnlyModels[0], "110A"),
                        Drive("CDRW OD-5224S   ", "ODSIM   ", "OD-5224S  ", "1.0A")};
    scenario->images = {Image("K52R-T    116A"), Image("OD-5224S  1.2B")};
  } else if (name == "empty") {
    scenario->drives = {Drive("DVD OD-9000     ", "OTHERCO ", "OD-9000   ", "3.0A")};
    scenario->images = {Image("OD-5224S  1.2B")};
  } else {
    return false;
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int ShowSelection(const std::string& scenario_name, const std::string& argument) {
  Scenario scenario;
  if (!MakeScenario(scenario_name, &scenario)) {
    Say("error: unknown scenario " + scenario_name);
    return 2;
  }
  Win32Kernel kernel;
  NoAspi aspi;
  NoPassThrough pass_through;
  Win32MessageBox message_box;
  ScsiTransport transport(kernel, aspi, pass_through, message_box);

  int list_drive[kMaxListDrives] = {};
  int cur_drive = -1;
  std::string new_version;
  UpdateDlgContext context(scenario.drives.data(), static_cast<int>(scenario.drives.size()),
                           scenario.images.data(), static_cast<int>(scenario.images.size()),
                           list_drive, cur_drive, new_version, transport, message_box);
  CUpdateDlg dialog(context);
  dialog.m_strCmdLine = Upper(argument);

  SelectionDialogWin32 port;
  int result = port.DoModal(dialog);
  Say("result " + std::to_string(result));
  Say("cur_drive " + std::to_string(cur_drive));
  Say("new_version \"" + new_version + "\"");
  WNDCLASSA registered{};
  bool has_class = ::GetClassInfoA(AppInstance(), ODFLASH_WINDOW_CLASS_NAME, &registered) != 0;
  Say(std::string("class ROREV registered=") + (has_class ? "1" : "0") +
      " icon=" + (has_class && registered.hIcon != nullptr ? "1" : "0"));
  return 0;
}

int ShowMessage(int type, unsigned icon, const std::string& text) {
  MessageDialogWin32 port;
  Say("result " + std::to_string(port.ShowMessageDialog(text, type, icon)));
  return 0;
}

// Waits for the robot's next-step signal.
bool WaitStep(HANDLE step) {
  if (::WaitForSingleObject(step, kStepTimeoutMs) == WAIT_OBJECT_0) return true;
  Say("step time-out");
  return false;
}

int ShowProgress() {
  KernelHandle step(::CreateEventA(nullptr, FALSE, FALSE, kStepEventName));
  KernelHandle ready(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ProgressWindowWin32 window;
  if (!window.Start(kDefaultProgressRange, [&ready] { ::SetEvent(ready.Get()); })) {
    Say("error: the progress thread did not start");
    return 2;
  }
  ::WaitForSingleObject(ready.Get(), INFINITE);
  Say(std::string("ready controls=") + (window.HasControls() ? "1" : "0"));

  // Step 1: the on phase of the warning, the bar at two thirds.
  bool going = WaitStep(step.Get());
  if (going) {
    window.SetColorCode(kWarningColorOn);
    window.SetWarningText(kWarningText);
    window.SetStatusText("Writing 0x00040000 of 0x00080000 . . .");
    window.SetBarPosition(80);
    Say("step on");
    going = WaitStep(step.Get());
  }
  // Step 2: the off phase: black on black.
  if (going) {
    window.SetColorCode(kWarningColorOff);
    window.SetWarningText(kWarningText);
    window.SetStatusText("Off phase");
    Say("step off");
    going = WaitStep(step.Get());
  }
  // Step 3: a code outside the blink, and the bar full.
  if (going) {
    window.SetColorCode(0);
    window.SetWarningText(kWarningText);
    window.SetStatusText("Other colour code");
    window.SetBarPosition(kDefaultProgressRange);
    Say("step other");
    going = WaitStep(step.Get());
  }
  window.End();
  window.DestroyWindow();
  Say(std::string("ended window=") + (window.dialog().GetSafeHwnd() != nullptr ? "1" : "0") +
      " controls=" + (window.HasControls() ? "1" : "0"));
  return 0;
}

int ShowDebug() {
  KernelHandle step(::CreateEventA(nullptr, FALSE, FALSE, kStepEventName));
  KernelHandle started(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
  CLogFile log;
  DebugWindowWin32 window;
  if (!window.Start(&log, [&started] { ::SetEvent(started.Get()); })) {
    Say("error: the debug thread did not start");
    return 2;
  }
  ::WaitForSingleObject(started.Get(), INFINITE);
  static const unsigned char kInquiry[20] = {0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00,
                                             'O',  'D',  'S',  'I',  'M',  ' ',  ' ',  ' ',
                                             'C',  'D',  'R',  'W'};
  log.WriteDump("INQUIRY", kInquiry, sizeof kInquiry, true);
  Say("started");
  WaitStep(step.Get());
  window.End();
  log.DetachWindow();
  Say(std::string("ended window=") + (window.dialog().GetSafeHwnd() != nullptr ? "1" : "0"));
  return 0;
}

int Usage() {
  Say("usage: dialog-gallery message TYPE ICON TEXT | select SCENARIO [ARG1] | progress | debug");
  return 2;
}

}  // namespace
}  // namespace gallery
}  // namespace odflash

int main(int argc, char** argv) {
  using namespace odflash::gallery;
  if (argc < 2) return Usage();
  odflash::Win32ControlLibrary controls;
  controls.InitControls();
  std::string what = argv[1];
  if (what == "message" && argc >= 5) {
    std::string text;
    std::string error;
    if (!odflash::robot::Unescape(argv[4], &text, &error)) {
      Say("error: " + error);
      return 2;
    }
    return ShowMessage(std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])), text);
  }
  if (what == "select" && argc >= 3) return ShowSelection(argv[2], argc >= 4 ? argv[3] : "");
  if (what == "progress") return ShowProgress();
  if (what == "debug") return ShowDebug();
  return Usage();
}
