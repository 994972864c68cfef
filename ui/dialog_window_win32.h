// The dialog base of the front end: one object per dialog window, built from
// a template of the program's resources, modal (DoModal) or modeless
// (Create), with messages dispatched through a handler table of its class.
//
// Each dialog class declares a static MessageMap naming the messages it
// handles; the map of the base class is searched after it. A handler gets
// the message's two parameters and returns the message's result; handlers
// that want the system's own processing call Default().
//
//   const MessageEntry CMyDlg::kEntries[] = {
//       OnMessage<CMyDlg, &CMyDlg::OnPaint>(WM_PAINT),
//       OnCommand<CMyDlg, &CMyDlg::OnSelchange>(CBN_SELCHANGE, 1000),
//   };
//   const MessageMap CMyDlg::kMessageMap = MakeMessageMap(&DialogWindow::kMessageMap, kEntries);
//
// Every WM_CTLCOLORxxx message arrives under the one key kMsgCtlColor, so a
// dialog colours all kinds of controls in one handler. WM_CREATE reaches the
// table too: the window is attached to its object by a creation hook before
// the system sends it (a dialog procedure alone never sees WM_CREATE).
#pragma once

#include <windows.h>

#include <cstddef>

namespace odflash {

class DialogWindow;

using MessageHandler = LRESULT (*)(DialogWindow& dialog, WPARAM wParam, LPARAM lParam);

// The key under which every WM_CTLCOLORxxx message is dispatched (the value
// of the old combined control-colour message).
constexpr UINT kMsgCtlColor = 0x0019;

struct MessageEntry {
  UINT message;
  UINT notify_code;  // WM_COMMAND only: the notification code
  UINT control_id;   // WM_COMMAND only: the control
  MessageHandler handler;
};

struct MessageMap {
  const MessageMap* base;
  const MessageEntry* entries;
  size_t count;
};

template <size_t N>
constexpr MessageMap MakeMessageMap(const MessageMap* base, const MessageEntry (&entries)[N]) {
  return MessageMap{base, entries, N};
}

template <typename Dialog, LRESULT (Dialog::*Method)(WPARAM, LPARAM)>
LRESULT CallHandler(DialogWindow& dialog, WPARAM wParam, LPARAM lParam) {
  return (static_cast<Dialog&>(dialog).*Method)(wParam, lParam);
}

template <typename Dialog, LRESULT (Dialog::*Method)(WPARAM, LPARAM)>
constexpr MessageEntry OnMessage(UINT message) {
  return MessageEntry{message, 0, 0, &CallHandler<Dialog, Method>};
}

template <typename Dialog, LRESULT (Dialog::*Method)(WPARAM, LPARAM)>
constexpr MessageEntry OnCommand(UINT notify_code, UINT control_id) {
  return MessageEntry{WM_COMMAND, notify_code, control_id, &CallHandler<Dialog, Method>};
}

class DialogWindow {
 public:
  // `template_id`: the dialog resource; `parent`: owner window or null.
  explicit DialogWindow(UINT template_id, HWND parent = nullptr);
  // Destroys a window that still exists (a modeless one).
  virtual ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Shows the dialog modally on the calling thread; the result EndDialog
  // gave, or -1 when the window could not be created.
  INT_PTR DoModal();
  // Creates the dialog modeless on the calling thread, which must run a
  // message loop for it. False when the window could not be created.
  bool Create(HWND parent = nullptr);

  // Ends a modal dialog with `result`.
  void EndDialog(INT_PTR result);
  // Destroys the window (on its own thread only); nothing when there is none.
  void DestroyWindow();

  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetDlgItem(int control_id) const;
  UINT template_id() const { return template_id_; }
  bool is_modal() const { return modal_; }

  static const MessageMap kMessageMap;

 protected:
  // WM_INITDIALOG. TRUE lets the system set the focus.
  virtual BOOL OnInitDialog() { return TRUE; }
  // IDOK and IDCANCEL (buttons, Enter, Esc, the close box). A modal dialog
  // ends with that id; a modeless one stays (it has no such buttons, and Esc
  // must not take a status window away).
  virtual void OnOK();
  virtual void OnCancel();
  // The last message this object receives: the window is gone.
  virtual void OnWindowGone() {}

  virtual const MessageMap* GetMessageMap() const { return &kMessageMap; }

  // The system's processing of the message being handled (the one whose
  // handler runs), with the given parameters.
  LRESULT Default(WPARAM wParam, LPARAM lParam);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK CreationProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
  static DialogWindow* FromHandle(HWND hwnd);

  void Attach(HWND hwnd);
  void Detach();
  const MessageEntry* FindEntry(UINT key, WPARAM wParam) const;
  // Runs the handler of `entry` with `message` as the current message.
  LRESULT Invoke(const MessageEntry& entry, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  // Arms the creation hook of the calling thread for this object.
  class CreationScope;

  UINT template_id_;
  HWND parent_;
  HWND hwnd_ = nullptr;
  bool modal_ = false;
  // The window procedure the creation hook replaced, until WM_CREATE is done.
  WNDPROC class_proc_ = nullptr;
  UINT current_message_ = 0;
};

}  // namespace odflash
