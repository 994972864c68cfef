// Probe of the plain message box binding. A robot thread finds the box by
// its caption, reads its text and clicks a button, as a user would; the
// main thread checks what ShowMessageBox returned. Needs a display.
//
// "message_box_probe click CAPTION TEXT BUTTON" is the robot alone, for a
// box that another program shows: it waits for the box, checks its text and
// clicks the button (a control id such as 1 for OK).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/win32_message_box.h"
#include "tests/win32/probe_report.h"

namespace {

using odflash::probe::Number;

// The message text of a system message box has this control id.
constexpr int kMessageTextId = 0xFFFF;

struct Robot {
  std::string caption;
  int button;              // the button to click
  std::string text_seen;   // what the box said
  bool found = false;
};

DWORD WINAPI RunRobot(void* context) {
  Robot* robot = static_cast<Robot*>(context);
  for (int i = 0; i < 200; ++i) {  // 10 s at most
    HWND box = ::FindWindowA("#32770", robot->caption.c_str());
    if (box != nullptr && ::IsWindowVisible(box)) {
      char text[256] = {};
      ::GetDlgItemTextA(box, kMessageTextId, text, sizeof(text));
      robot->text_seen = text;
      robot->found = true;
      ::SendMessageA(::GetDlgItem(box, robot->button), BM_CLICK, 0, 0);
      return 0;
    }
    ::Sleep(50);
  }
  // Nobody will close the box: end the probe rather than hang.
  std::printf("FAIL message_box_probe: no box with caption \"%s\" appeared\n",
              robot->caption.c_str());
  std::fflush(stdout);
  ::ExitProcess(1);
  return 1;
}

struct CaptionCase {
  const char* path;
  const char* caption;
};

const CaptionCase kCaptionCases[] = {
    {"C:\\Program Files\\odflash.exe", "odflash"},
    {"C:\\odflash", "odflash"},
    {"C:\\dir.d\\odflash", "odflash"},
    {"C:\\dir\\odflash.v2.exe", "odflash.v2"},
    {"odflash.EXE", "odflash"},
    {"C:/unix/style/updater.exe", "updater"},
    {"D:updater.exe", "updater"},
};

}  // namespace

int ClickForOtherProgram(const char* caption, const char* text, int button) {
  odflash::probe::Report report("message_box_probe");
  Robot robot;
  robot.caption = caption;
  robot.button = button;
  RunRobot(&robot);
  report.Check(robot.found && robot.text_seen == text,
               (std::string("box \"") + caption + "\" says \"" + text + "\"").c_str(),
               robot.text_seen);
  return report.ExitCode();
}

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "click") {
    return ClickForOtherProgram(argv[2], argv[3], std::atoi(argv[4]));
  }
  odflash::probe::Report report("message_box_probe");

  for (const CaptionCase& c : kCaptionCases) {
    const std::string caption = odflash::CaptionFromModulePath(c.path);
    report.Check(caption == c.caption, (std::string("caption of ") + c.path).c_str(), caption);
  }

  odflash::Win32MessageBox message_box;
  report.Check(message_box.caption() == "message_box_probe", "caption is the program's name",
               message_box.caption());

  struct BoxCase {
    const char* name;
    const char* text;
    unsigned style;
    int click;
  };
  const BoxCase kBoxes[] = {
      {"OK box returns OK", "Event Reset Failure !", odflash::kMbOk, IDOK},
      {"yes/no box returns No", "Update now?", odflash::kMbYesNo | odflash::kMbIconQuestion, IDNO},
      {"yes/no box returns Yes", "Restart?", odflash::kMbYesNo, IDYES},
  };
  for (const BoxCase& c : kBoxes) {
    Robot robot;
    robot.caption = message_box.caption();
    robot.button = c.click;
    HANDLE thread = ::CreateThread(nullptr, 0, RunRobot, &robot, 0, nullptr);
    const int result = message_box.ShowMessageBox(c.text, c.style);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    report.Check(robot.found && robot.text_seen == c.text && result == c.click, c.name,
                 "text \"" + robot.text_seen + "\", result " + Number(result));
  }
  return report.ExitCode();
}
