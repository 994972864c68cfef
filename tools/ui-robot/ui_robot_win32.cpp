// ui-robot: drives the program's dialogs from outside, for the Windows
// checks under Wine. It finds a dialog by caption, by one of its controls or
// as a message box by its text, reads what the controls show (text, enabled
// and visible state, position, combo box entries, colours on screen), and
// acts like a user (clicks, list choices, scroll arrows, keys, the close
// box). Every command prints what it saw as one or more lines.
//
//   ui-robot [-f script] [command]...
//
// Each argument is one command line; "-f FILE" runs the lines of FILE
// ("-" for standard input). Commands (ids are decimal control ids; SECS is
// a time-out in seconds, default 10):
//
//   wait-dialog CAPTION [SECS]    a visible dialog with this caption becomes current
//   wait-dialog-with ID [SECS]    a visible dialog with control ID becomes current
//   has-dialog-with ID            says "dialog with control ID: yes" or "... no" (never
//                                 an error: the caller tells absence from a failed robot)
//   wait-box TEXT [SECS]          a message box whose text contains TEXT becomes current
//   wait-gone [SECS]              the current dialog has closed
//   wait-text ID TEXT [SECS]      control ID shows TEXT
//   caption | expect-caption TEXT
//   text ID | expect-text ID TEXT | expect-text-contains ID TEXT
//   state ID | expect-enabled ID 0|1 | expect-visible ID 0|1
//   rect ID                       the control's rectangle in client pixels
//   client                        the current dialog's client size
//   screen-rect                   the current dialog's rectangle on the screen
//   resize W H                    gives the current dialog a new outer size
//   expect-fills ID               the control covers the whole client area
//   expect-open                   the current dialog is still shown
//   expect-at X Y                 the current dialog's top-left corner on the screen
//   style | expect-style MASK VALUE | expect-exstyle MASK VALUE
//                                 window styles of the current dialog (hex)
//   bar ID | expect-bar ID POS LOW HIGH   a progress bar's position and range
//   expect-rect ID L T R B        exact rectangle (client pixels)
//   dialog-units W H              the current dialog's template size, for:
//   expect-dlu ID X Y W H         the control sits at this template place (+-1 pixel)
//   combo ID | expect-combo ID TEXT...
//   select ID INDEX               choose a combo box entry as a user would
//   click ID                      push a button (refused when disabled)
//   scroll ID up|down             one click on a scroll bar arrow
//   key escape|enter              a key press in the current dialog
//   close                         the close box
//   start-move                    the window menu's Move, as with Alt+Space M: the
//                                 dialog's thread enters the system's move loop and
//                                 stays in it until Enter, Esc or a click
//   expect-move-loop 0|1          whether the dialog's thread is in a move or size loop
//   colours ID [N]                the N most frequent screen colours of a control
//   expect-colour ID RRGGBB       that colour shows inside the control (within
//                                 2 s: a window just found may not be painted)
//   expect-no-colour ID RRGGBB    and the opposite
//   signal NAME                   sets the named event NAME (the gallery waits on it)
//   dump | windows | sleep MS     (windows ends its listing with "windows listed: N")
//
// Lines starting with "ok " or "mismatch " report each expect-command. The
// exit code is 0 when every command ran and every expectation held, 1 when
// an expectation failed, 2 when a command could not run (no such window,
// time-out, bad syntax); the robot stops at the first such error.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tools/ui-robot/robot_script.h"

namespace odflash {
namespace robot {
namespace {

constexpr DWORD kPollMs = 50;
constexpr UINT kSendTimeoutMs = 1000;
constexpr double kDefaultWaitSeconds = 10.0;
constexpr int kMessageBoxTextId = 0xFFFF;

std::string ClassOf(HWND hwnd) {
  char name[256] = {};
  ::GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// The text of a window, asked through WM_GETTEXT (which the system carries
// across processes), or the title the system keeps when the owner is busy.
std::string TextOf(HWND hwnd) {
  // A fixed, roomy buffer: a status line that changes between a length query
  // and the read must not come back cut short.
  std::vector<char> buffer(8192, '\0');
  DWORD_PTR copied = 0;
  if (::SendMessageTimeoutA(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(&buffer[0]),
                            SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied) != 0) {
    return std::string(&buffer[0], std::min<size_t>(copied, buffer.size() - 1));
  }
  char title[1024] = {};
  ::GetWindowTextA(hwnd, title, sizeof title);
  return title;
}

bool IsDialogWindow(HWND hwnd) { return ClassOf(hwnd) == "#32770"; }

struct FindData {
  const std::string* caption = nullptr;
  int control_id = 0;
  const std::string* box_text = nullptr;
  HWND found = nullptr;
};

BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param) {
  FindData& find = *reinterpret_cast<FindData*>(param);
  if (!::IsWindowVisible(hwnd) || !IsDialogWindow(hwnd)) return TRUE;
  if (find.caption != nullptr && TextOf(hwnd) != *find.caption) return TRUE;
  if (find.control_id != 0 && ::GetDlgItem(hwnd, find.control_id) == nullptr) return TRUE;
  if (find.box_text != nullptr) {
    HWND text = ::GetDlgItem(hwnd, kMessageBoxTextId);
    if (text == nullptr || TextOf(text).find(*find.box_text) == std::string::npos) return TRUE;
  }
  find.found = hwnd;
  return FALSE;
}

HWND FindTopDialog(FindData find) {
  ::EnumWindows(&FindDialog, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

template <typename Condition>
bool WaitFor(double seconds, Condition condition) {
  DWORD start = ::GetTickCount();
  DWORD limit = static_cast<DWORD>(seconds * 1000.0);
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount() - start >= limit) return false;
    ::Sleep(kPollMs);
  }
}

RECT ClientRectOf(HWND dialog, HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::string RectText(const RECT& rect) {
  char text[96];
  std::snprintf(text, sizeof text, "%ld %ld %ld %ld", static_cast<long>(rect.left),
                static_cast<long>(rect.top), static_cast<long>(rect.right),
                static_cast<long>(rect.bottom));
  return text;
}

// Counts the colours the screen shows inside a window, as 0xRRGGBB.
std::map<unsigned, unsigned> ScreenColours(HWND window) {
  std::map<unsigned, unsigned> counts;
  RECT rect{};
  ::GetWindowRect(window, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return counts;

  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::GdiFlush();
    const unsigned* pixels = static_cast<const unsigned*>(bits);
    for (int i = 0; i < width * height; ++i) ++counts[pixels[i] & 0xFFFFFFu];
    ::SelectObject(memory, old);
  }
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return counts;
}

std::string ColourText(unsigned rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "%06X", rgb);
  return text;
}

class Robot {
 public:
  // 0 ran, 1 an expectation failed, 2 the command could not run.
  int Run(const std::vector<std::string>& words);

 private:
  using Words = std::vector<std::string>;

  int Fail(const std::string& message) {
    std::cout << "error: " << message << std::endl;
    return 2;
  }
  int Expect(bool held, const std::string& what, const std::string& detail) {
    std::cout << (held ? "ok " : "mismatch ") << what;
    if (!held) std::cout << ": " << detail;
    std::cout << std::endl;
    return held ? 0 : 1;
  }
  bool NeedDialog() { return current_ != nullptr && ::IsWindow(current_); }
  HWND Control(const std::string& word, long* id_out = nullptr);
  double Seconds(const Words& w, size_t index) {
    double seconds = kDefaultWaitSeconds;
    if (w.size() > index && !ParseSeconds(w[index], &seconds)) seconds = kDefaultWaitSeconds;
    return seconds;
  }
  int WaitForDialog(FindData find, double seconds, const std::string& what);
  int Send(HWND to, UINT message, WPARAM wParam, LPARAM lParam);
  std::vector<std::string> ComboItems(HWND combo);

  HWND current_ = nullptr;
  std::string last_error_;
  int units_width_ = 0;
  int units_height_ = 0;
};

HWND Robot::Control(const std::string& word, long* id_out) {
  long id = 0;
  if (!ParseInt(word, &id)) {
    last_error_ = "not a control id: " + word;
    return nullptr;
  }
  if (!NeedDialog()) {
    last_error_ = "no current dialog";
    return nullptr;
  }
  HWND control = ::GetDlgItem(current_, static_cast<int>(id));
  if (control == nullptr) last_error_ = "no control " + word + " in the current dialog";
  if (id_out != nullptr) *id_out = id;
  return control;
}

int Robot::WaitForDialog(FindData find, double seconds, const std::string& what) {
  HWND found = nullptr;
  if (!WaitFor(seconds, [&] { return (found = FindTopDialog(find)) != nullptr; })) {
    return Fail("time-out waiting for " + what);
  }
  current_ = found;
  std::cout << "dialog " << Quote(TextOf(found)) << " found" << std::endl;
  return 0;
}

int Robot::Send(HWND to, UINT message, WPARAM wParam, LPARAM lParam) {
  // A handler that opens a modal box does not return until the box closes;
  // the robot goes on after the time-out and answers the box.
  DWORD_PTR result = 0;
  ::SendMessageTimeoutA(to, message, wParam, lParam, SMTO_NORMAL, kSendTimeoutMs, &result);
  return 0;
}

std::vector<std::string> Robot::ComboItems(HWND combo) {
  // The wide form: the ANSI one of CB_GETLBTEXT is not carried across
  // processes reliably (Wine hands back wide characters). The buffer is
  // generous for the same reason.
  std::vector<std::string> items;
  DWORD_PTR count = 0;
  ::SendMessageTimeoutW(combo, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count);
  for (DWORD_PTR i = 0; i < count && static_cast<int>(count) >= 0; ++i) {
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(combo, CB_GETLBTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length);
    std::vector<wchar_t> buffer(length * 2 + 16, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&buffer[0]),
                          SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    char text[1024] = {};
    ::WideCharToMultiByte(CP_ACP, 0, &buffer[0], -1, text, sizeof text - 1, nullptr, nullptr);
    items.emplace_back(text);
  }
  return items;
}

int Robot::Run(const Words& w) {
  const std::string& command = w[0];
  long id = 0;

  if (command == "wait-dialog" && w.size() >= 2) {
    FindData find;
    find.caption = &w[1];
    return WaitForDialog(find, Seconds(w, 2), "dialog " + Quote(w[1]));
  }
  if (command == "wait-dialog-with" && w.size() >= 2) {
    if (!ParseInt(w[1], &id)) return Fail("not a control id: " + w[1]);
    FindData find;
    find.control_id = static_cast<int>(id);
    return WaitForDialog(find, Seconds(w, 2), "a dialog with control " + w[1]);
  }
  if (command == "has-dialog-with" && w.size() >= 2) {
    if (!ParseInt(w[1], &id)) return Fail("not a control id: " + w[1]);
    FindData find;
    find.control_id = static_cast<int>(id);
    std::cout << "dialog with control " << w[1] << ": " << (FindTopDialog(find) != nullptr ? "yes" : "no")
              << std::endl;
    return 0;
  }
  if (command == "wait-box" && w.size() >= 2) {
    FindData find;
    find.box_text = &w[1];
    int result = WaitForDialog(find, Seconds(w, 2), "a message box with " + Quote(w[1]));
    if (result == 0) {
      std::cout << "box text " << Quote(TextOf(::GetDlgItem(current_, kMessageBoxTextId)))
                << std::endl;
    }
    return result;
  }
  if (command == "wait-gone") {
    HWND window = current_;
    if (window == nullptr) return Fail("no current dialog");
    if (!WaitFor(Seconds(w, 1),
                 [&] { return !::IsWindow(window) || !::IsWindowVisible(window); })) {
      return Fail("time-out: the dialog is still there");
    }
    std::cout << "gone" << std::endl;
    current_ = nullptr;
    return 0;
  }
  if (command == "wait-text" && w.size() >= 3) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    std::string seen;
    if (!WaitFor(Seconds(w, 3), [&] { return (seen = TextOf(control)) == w[2]; })) {
      return Fail("time-out: control " + w[1] + " shows " + Quote(seen));
    }
    std::cout << "text " << w[1] << " " << Quote(seen) << std::endl;
    return 0;
  }
  if (command == "caption" || command == "expect-caption") {
    if (!NeedDialog()) return Fail("no current dialog");
    std::string caption = TextOf(current_);
    if (command == "caption") {
      std::cout << "caption " << Quote(caption) << std::endl;
      return 0;
    }
    if (w.size() < 2) return Fail("expect-caption needs a text");
    return Expect(caption == w[1], "caption " + Quote(w[1]), "got " + Quote(caption));
  }
  if ((command == "text" && w.size() >= 2) || (command == "expect-text" && w.size() >= 3) ||
      (command == "expect-text-contains" && w.size() >= 3)) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    std::string text = TextOf(control);
    if (command == "text") {
      std::cout << "text " << w[1] << " " << Quote(text) << std::endl;
      return 0;
    }
    bool held = command == "expect-text" ? text == w[2] : text.find(w[2]) != std::string::npos;
    return Expect(held, "text " + w[1] + " " + Quote(w[2]), "got " + Quote(text));
  }
  if (command == "state" && w.size() >= 2) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    std::cout << "state " << w[1] << " enabled=" << (::IsWindowEnabled(control) ? 1 : 0)
              << " visible=" << (::IsWindowVisible(control) ? 1 : 0) << std::endl;
    return 0;
  }
  if ((command == "expect-enabled" || command == "expect-visible") && w.size() >= 3) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    bool want = w[2] == "1";
    bool is = command == "expect-enabled" ? ::IsWindowEnabled(control) != 0
                                          : ::IsWindowVisible(control) != 0;
    std::string what = command.substr(7) + " " + w[1] + " " + w[2];
    return Expect(is == want, what, std::string("got ") + (is ? "1" : "0"));
  }
  if (command == "rect" && w.size() >= 2) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    std::cout << "rect " << w[1] << " " << RectText(ClientRectOf(current_, control)) << std::endl;
    return 0;
  }
  if (command == "client") {
    if (!NeedDialog()) return Fail("no current dialog");
    RECT client{};
    ::GetClientRect(current_, &client);
    std::cout << "client " << client.right << " " << client.bottom << std::endl;
    return 0;
  }
  if (command == "screen-rect") {
    if (!NeedDialog()) return Fail("no current dialog");
    RECT rect{};
    ::GetWindowRect(current_, &rect);
    std::cout << "screen-rect " << RectText(rect) << std::endl;
    return 0;
  }
  if (command == "resize" && w.size() >= 3) {
    long width = 0;
    long height = 0;
    if (!NeedDialog()) return Fail("no current dialog");
    if (!ParseInt(w[1], &width) || !ParseInt(w[2], &height)) return Fail("resize W H");
    ::SetWindowPos(current_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::cout << "resized " << width << " " << height << std::endl;
    return 0;
  }
  if (command == "expect-fills" && w.size() >= 2) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    RECT client{};
    ::GetClientRect(current_, &client);
    RECT is = ClientRectOf(current_, control);
    bool held = is.left == 0 && is.top == 0 && is.right == client.right &&
                is.bottom == client.bottom;
    return Expect(held, "fills " + w[1],
                  "got " + RectText(is) + ", client " + RectText(client));
  }
  if (command == "expect-open") {
    bool open = current_ != nullptr && ::IsWindow(current_) && ::IsWindowVisible(current_);
    return Expect(open, "open", "the dialog has closed");
  }
  if (command == "expect-at" && w.size() >= 3) {
    if (!NeedDialog()) return Fail("no current dialog");
    long x = 0;
    long y = 0;
    if (!ParseInt(w[1], &x) || !ParseInt(w[2], &y)) return Fail("expect-at X Y");
    RECT rect{};
    ::GetWindowRect(current_, &rect);
    return Expect(rect.left == x && rect.top == y, "at " + w[1] + " " + w[2],
                  "got " + RectText(rect));
  }
  if (command == "style" || ((command == "expect-style" || command == "expect-exstyle") &&
                             w.size() >= 3)) {
    if (!NeedDialog()) return Fail("no current dialog");
    unsigned long style = static_cast<unsigned long>(::GetWindowLongA(current_, GWL_STYLE));
    unsigned long ex_style = static_cast<unsigned long>(::GetWindowLongA(current_, GWL_EXSTYLE));
    char text[64];
    if (command == "style") {
      std::snprintf(text, sizeof text, "style %08lX exstyle %08lX", style, ex_style);
      std::cout << text << std::endl;
      return 0;
    }
    unsigned long mask = 0;
    unsigned long value = 0;
    if (!ParseHex(w[1], &mask) || !ParseHex(w[2], &value)) {
      return Fail("expect-style MASK VALUE, in hexadecimal");
    }
    unsigned long seen = (command == "expect-style" ? style : ex_style) & mask;
    std::snprintf(text, sizeof text, "got %08lX", seen);
    return Expect(seen == value, command.substr(7) + " " + w[1] + " " + w[2], text);
  }
  if ((command == "bar" && w.size() >= 2) || (command == "expect-bar" && w.size() >= 5)) {
    HWND bar = Control(w[1]);
    if (bar == nullptr) return Fail(last_error_);
    DWORD_PTR position = 0;
    DWORD_PTR low = 0;
    DWORD_PTR high = 0;
    ::SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &position);
    ::SendMessageTimeoutA(bar, PBM_GETRANGE, TRUE, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &low);
    ::SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &high);
    std::string seen = std::to_string(static_cast<long>(position)) + " " +
                       std::to_string(static_cast<long>(low)) + " " +
                       std::to_string(static_cast<long>(high));
    if (command == "bar") {
      std::cout << "bar " << w[1] << " " << seen << std::endl;
      return 0;
    }
    std::string want = w[2] + " " + w[3] + " " + w[4];
    return Expect(seen == want, "bar " + w[1] + " " + want, "got " + seen);
  }
  if (command == "expect-rect" && w.size() >= 6) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    long want[4];
    for (int k = 0; k < 4; ++k) {
      if (!ParseInt(w[2 + k], &want[k])) return Fail("not a number: " + w[2 + k]);
    }
    RECT is = ClientRectOf(current_, control);
    bool held = is.left == want[0] && is.top == want[1] && is.right == want[2] &&
                is.bottom == want[3];
    return Expect(held, "rect " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5],
                  "got " + RectText(is));
  }
  if (command == "dialog-units" && w.size() >= 3) {
    long width = 0;
    long height = 0;
    if (!ParseInt(w[1], &width) || !ParseInt(w[2], &height) || width <= 0 || height <= 0) {
      return Fail("dialog-units needs a width and a height");
    }
    units_width_ = static_cast<int>(width);
    units_height_ = static_cast<int>(height);
    std::cout << "dialog-units " << width << " " << height << std::endl;
    return 0;
  }
  if (command == "expect-dlu" && w.size() >= 6) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    if (units_width_ == 0) return Fail("dialog-units first");
    long units[4];
    for (int k = 0; k < 4; ++k) {
      if (!ParseInt(w[2 + k], &units[k])) return Fail("not a number: " + w[2 + k]);
    }
    // The client area of a dialog is its template size; the template's
    // units scale by the same factors.
    RECT client{};
    ::GetClientRect(current_, &client);
    RECT want{MulDiv(units[0], client.right, units_width_),
              MulDiv(units[1], client.bottom, units_height_),
              MulDiv(units[0] + units[2], client.right, units_width_),
              MulDiv(units[1] + units[3], client.bottom, units_height_)};
    RECT is = ClientRectOf(current_, control);
    bool held = std::abs(is.left - want.left) <= 1 && std::abs(is.top - want.top) <= 1 &&
                std::abs(is.right - want.right) <= 1 && std::abs(is.bottom - want.bottom) <= 1;
    return Expect(held, "dlu " + w[1] + " " + w[2] + " " + w[3] + " " + w[4] + " " + w[5],
                  "got " + RectText(is) + ", want about " + RectText(want));
  }
  if ((command == "combo" && w.size() >= 2) || (command == "expect-combo" && w.size() >= 2)) {
    HWND combo = Control(w[1]);
    if (combo == nullptr) return Fail(last_error_);
    std::vector<std::string> items = ComboItems(combo);
    DWORD_PTR selected = 0;
    ::SendMessageTimeoutA(combo, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &selected);
    if (command == "combo") {
      std::cout << "combo " << w[1] << " count=" << items.size()
                << " sel=" << static_cast<int>(selected) << std::endl;
      for (size_t i = 0; i < items.size(); ++i) {
        std::cout << "item " << i << " " << Quote(items[i]) << std::endl;
      }
      return 0;
    }
    std::vector<std::string> want(w.begin() + 2, w.end());
    std::string got;
    for (const std::string& item : items) got += Quote(item) + " ";
    return Expect(items == want, "combo " + w[1], "got " + got);
  }
  if (command == "select" && w.size() >= 3) {
    HWND combo = Control(w[1], &id);
    if (combo == nullptr) return Fail(last_error_);
    long index = 0;
    if (!ParseInt(w[2], &index)) return Fail("not an index: " + w[2]);
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // Choosing by program sends no notification; a user's choice does.
    Send(current_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    std::cout << "selected " << w[1] << " " << index << std::endl;
    return 0;
  }
  if (command == "click" && w.size() >= 2) {
    HWND button = Control(w[1]);
    if (button == nullptr) return Fail(last_error_);
    if (!::IsWindowEnabled(button) || !::IsWindowVisible(button)) {
      std::cout << "not-clicked " << w[1] << " (disabled or hidden)" << std::endl;
      return 0;
    }
    Send(button, BM_CLICK, 0, 0);
    std::cout << "clicked " << w[1] << std::endl;
    return 0;
  }
  if (command == "scroll" && w.size() >= 3) {
    HWND bar = Control(w[1]);
    if (bar == nullptr) return Fail(last_error_);
    WPARAM code;
    if (w[2] == "up") {
      code = SB_LINEUP;
    } else if (w[2] == "down") {
      code = SB_LINEDOWN;
    } else {
      return Fail("scroll up or down");
    }
    if (!::IsWindowEnabled(bar)) {
      std::cout << "not-scrolled " << w[1] << " (disabled)" << std::endl;
      return 0;
    }
    // What a click on the arrow sends, followed by the end of the scroll.
    Send(current_, WM_VSCROLL, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(bar));
    Send(current_, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(bar));
    std::cout << "scrolled " << w[1] << " " << w[2] << std::endl;
    return 0;
  }
  if (command == "key" && w.size() >= 2) {
    if (!NeedDialog()) return Fail("no current dialog");
    UINT key;
    if (w[1] == "escape") {
      key = VK_ESCAPE;
    } else if (w[1] == "enter") {
      key = VK_RETURN;
    } else {
      return Fail("key escape or enter");
    }
    // The key goes to the control that has the focus, where the dialog's
    // message loop picks it up.
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    HWND target = current_;
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(current_, nullptr), &gui) &&
        gui.hwndFocus != nullptr) {
      target = gui.hwndFocus;
    }
    ::PostMessageA(target, WM_KEYDOWN, key, 1);
    ::PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    std::cout << "key " << w[1] << std::endl;
    return 0;
  }
  if (command == "close") {
    if (!NeedDialog()) return Fail("no current dialog");
    ::PostMessageA(current_, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::cout << "close" << std::endl;
    return 0;
  }
  if (command == "start-move") {
    if (!NeedDialog()) return Fail("no current dialog");
    // Posted: the loop runs in the dialog's thread and does not return
    // before it ends.
    ::PostMessageA(current_, WM_SYSCOMMAND, SC_MOVE, 0);
    std::cout << "start-move" << std::endl;
    return 0;
  }
  if (command == "expect-move-loop" && w.size() >= 2) {
    if (!NeedDialog()) return Fail("no current dialog");
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    const bool in_loop = ::GetGUIThreadInfo(::GetWindowThreadProcessId(current_, nullptr), &gui) &&
                         (gui.flags & GUI_INMOVESIZE) != 0;
    return Expect(in_loop == (w[1] == "1"), "move loop " + w[1], std::string("got ") + (in_loop ? "1" : "0"));
  }
  if ((command == "colours" && w.size() >= 2) ||
      ((command == "expect-colour" || command == "expect-no-colour") && w.size() >= 3)) {
    HWND control = Control(w[1]);
    if (control == nullptr) return Fail(last_error_);
    std::map<unsigned, unsigned> counts = ScreenColours(control);
    if (command == "colours") {
      long top = 6;
      if (w.size() >= 3) ParseInt(w[2], &top);
      std::vector<std::pair<unsigned, unsigned>> sorted(counts.begin(), counts.end());
      std::sort(sorted.begin(), sorted.end(),
                [](const auto& a, const auto& b) { return a.second > b.second; });
      std::cout << "colours " << w[1];
      for (long k = 0; k < top && k < static_cast<long>(sorted.size()); ++k) {
        std::cout << " " << ColourText(sorted[static_cast<size_t>(k)].first) << ":"
                  << sorted[static_cast<size_t>(k)].second;
      }
      std::cout << std::endl;
      return 0;
    }
    int red = 0, green = 0, blue = 0;
    if (!ParseColour(w[2], &red, &green, &blue)) return Fail("not a colour RRGGBB: " + w[2]);
    unsigned rgb = static_cast<unsigned>(red << 16 | green << 8 | blue);
    auto found = counts.find(rgb);
    unsigned pixels = found == counts.end() ? 0 : found->second;
    bool want_present = command == "expect-colour";
    // A dialog is found as soon as it exists, which can be before its
    // controls are drawn: a colour that should show is looked for again for
    // a while before it counts as missing.
    for (int waited = 0; want_present && pixels == 0 && waited < 2000; waited += kPollMs) {
      ::Sleep(kPollMs);
      counts = ScreenColours(control);
      found = counts.find(rgb);
      pixels = found == counts.end() ? 0 : found->second;
    }
    return Expect((pixels > 0) == want_present,
                  std::string(want_present ? "colour " : "no colour ") + w[1] + " " + w[2],
                  std::to_string(pixels) + " pixels");
  }
  if (command == "signal" && w.size() >= 2) {
    HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, w[1].c_str());
    if (event == nullptr) return Fail("cannot open event " + w[1]);
    ::SetEvent(event);
    ::CloseHandle(event);
    std::cout << "signalled " << w[1] << std::endl;
    return 0;
  }
  if (command == "dump") {
    if (!NeedDialog()) return Fail("no current dialog");
    std::cout << "dialog " << Quote(TextOf(current_)) << std::endl;
    for (HWND child = ::GetWindow(current_, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      std::cout << "control " << ::GetDlgCtrlID(child) << " class=" << Quote(ClassOf(child))
                << " text=" << Quote(TextOf(child))
                << " enabled=" << (::IsWindowEnabled(child) ? 1 : 0)
                << " visible=" << (::IsWindowVisible(child) ? 1 : 0)
                << " rect=" << RectText(ClientRectOf(current_, child)) << std::endl;
    }
    return 0;
  }
  if (command == "windows") {
    struct Lister {
      static BOOL CALLBACK Each(HWND hwnd, LPARAM count) {
        if (::IsWindowVisible(hwnd)) {
          std::cout << "window class=" << Quote(ClassOf(hwnd)) << " text=" << Quote(TextOf(hwnd))
                    << std::endl;
          ++*reinterpret_cast<int*>(count);
        }
        return TRUE;
      }
    };
    int count = 0;
    if (!::EnumWindows(&Lister::Each, reinterpret_cast<LPARAM>(&count))) return Fail("cannot list the windows");
    // The closing line tells a whole listing from one cut short.
    std::cout << "windows listed: " << count << std::endl;
    return 0;
  }
  if (command == "sleep" && w.size() >= 2) {
    long ms = 0;
    if (!ParseInt(w[1], &ms) || ms < 0) return Fail("sleep needs milliseconds");
    ::Sleep(static_cast<DWORD>(ms));
    return 0;
  }
  return Fail("unknown command or missing arguments: " + command);
}

int RunLine(Robot& robot, const std::string& line, int* worst) {
  ParsedLine parsed = SplitCommandLine(line);
  if (!parsed.ok) {
    std::cout << "error: " << parsed.error << " in " << Quote(line) << std::endl;
    *worst = 2;
    return 2;
  }
  if (parsed.words.empty()) return 0;
  int result = robot.Run(parsed.words);
  *worst = std::max(*worst, result);
  return result;
}

}  // namespace
}  // namespace robot
}  // namespace odflash

int main(int argc, char** argv) {
  using odflash::robot::RunLine;
  odflash::robot::Robot robot;
  int worst = 0;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-f" && i + 1 < argc) {
      std::string path = argv[++i];
      std::ifstream file;
      std::istream* in = &std::cin;
      if (path != "-") {
        file.open(path);
        if (!file) {
          std::cout << "error: cannot read " << path << std::endl;
          return 2;
        }
        in = &file;
      }
      std::string line;
      while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (RunLine(robot, line, &worst) == 2) return 2;
      }
      continue;
    }
    if (RunLine(robot, argument, &worst) == 2) return 2;
  }
  return worst;
}
