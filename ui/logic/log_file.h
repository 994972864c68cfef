// The log object behind m_pLog: labelled hex dumps of byte blocks and bare
// line breaks, into a file (log-file mode, "/LOG" "FILE") or into a list box
// or rich edit control (debug-window mode, "/LOG" "SCR").
//
// Every dump line is a record of exactly 94 bytes:
//   0..21        the label on a dump's first line (cut to 22 characters),
//                blanks on later lines
//   22..22+3n-1  "%02X " per data byte (n = 1..16 bytes on the line)
//   22+3n        a zero byte (the end of the line's text as a string)
//   ..75         blanks
//   76..91       text column when requested: the byte itself for 32..125,
//                "." otherwise, zero bytes beyond n; blanks when not requested
//   92, 93       "\r\n"
// A file receives the whole record; a window receives the text up to the
// zero byte (label and hex pairs), one line per dump line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_box_port.h"
#include "ui/logic/log_file_writer.h"
#include "ui/logic/log_window_target.h"

namespace odflash {

constexpr int kLogLineSize = 94;
constexpr int kLogLabelWidth = 22;
constexpr int kLogBytesPerLine = 16;
constexpr int kLogTextColumn = 76;
constexpr char kLogFileOpenFailed[] = "Can not open log file";

class CLogFile {
 public:
  // Window mode: no target until AttachWindow.
  CLogFile() = default;
  // File mode: creates (or truncates) `path`. When it cannot be created,
  // shows "Can not open log file" (OK) and stays in place; writes then go
  // nowhere.
  CLogFile(const std::string& path, LogFileSystem& files, MessageBoxPort& message_box);
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Window mode: binds the target control. `class_name` chooses the writing:
  // its first 8 characters "CListBox" give list-box writing, its first 13
  // "CRichEditCtrl" rich-edit writing, anything else no writing. The debug
  // window's thread binds before it signals that the window exists.
  void AttachWindow(LogWindowTarget* target, const char* class_name);
  // The target's window is gone: later writes go nowhere.
  void DetachWindow() { AttachWindow(nullptr, ""); }

  // Writes a dump of `count` bytes, 16 per line; nothing for count <= 0.
  // `label` is shown on the first line, cut to 22 characters.
  void WriteDump(const char* label, const void* data, int count, bool with_text);
  // One line break: "\r\n" to the file, or at the end of the rich edit.
  void WriteNewLine();
  // One line of text and its line break: to the file, as one list-box
  // entry, or at the end of the rich edit.
  void WriteLine(const std::string& text);

  bool IsFileMode() const { return m_bFile; }
  // File mode: whether the file was created.
  bool FileIsOpen() const { return m_hFile != nullptr; }

 private:
  void DeliverLine();
  void AppendToRichEdit(const char* text);

  LogWindowTarget* m_pWnd = nullptr;
  std::string m_pWndClass;  // the class name the window side gave
  char m_szLine[96] = {};
  std::unique_ptr<LogFileWriter> m_hFile;
  bool m_bFile = false;
  LogWindowTarget* m_pRichEdit = nullptr;
};

}  // namespace odflash
