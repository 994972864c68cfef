/*
 * Formats dumps into the fixed record buffer m_szLine and sends each finished line, or a plain
 * text line, to the file writer or to the attached window target. The constructor fixes the mode:
 * the file constructor sets m_bFile, and from then on every write goes only to m_hFile and is
 * skipped when the file could not be created. In window mode, writes go to m_pWnd in the way its
 * class-name prefix chooses. Each rich-edit append goes through AppendToRichEdit, which moves the
 * selection to the end before inserting.
 */
#include "ui/logic/log_file.h"

#include <cstdio>
#include <cstring>

namespace odflash {
namespace {

// "\r\n" goes at columns 92 and 93; copying it with its terminator puts a zero at 94, which is
// still inside the 96-byte buffer.
constexpr int kLineEndColumn = 92;
static_assert(kLogTextColumn + kLogBytesPerLine <= kLineEndColumn, "text column before line end");
static_assert(kLogLabelWidth + 3 * kLogBytesPerLine < kLogTextColumn, "hex pairs before text column");

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

char TextColumnChar(uint8_t byte) {
  return byte >= 32 && byte <= 125 ? static_cast<char>(byte) : '.';
}

}  // namespace

CLogFile::CLogFile(const std::string& path, LogFileSystem& files, MessageBoxPort& message_box)
    : m_bFile(true) {
  m_hFile = files.CreateAlways(path);
  if (m_hFile == nullptr) message_box.ShowMessageBox(kLogFileOpenFailed, kMbOk);
}

void CLogFile::AttachWindow(LogWindowTarget* target, const char* class_name) {
  m_pWnd = target;
  m_pWndClass = class_name != nullptr ? class_name : "";
}

void CLogFile::WriteDump(const char* label, const void* data, int count, bool with_text) {
  if (count <= 0 || data == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);

  std::memset(m_szLine, ' ', kLogLineSize);
  m_szLine[kLogLineSize] = '\0';
  // A longer label would run into the hex pairs: it is cut to the label
  // columns.
  size_t label_length = label != nullptr ? std::strlen(label) : 0;
  if (label_length > static_cast<size_t>(kLogLabelWidth)) label_length = kLogLabelWidth;
  if (label_length > 0) std::memcpy(m_szLine, label, label_length);

  // Example: 20 bytes give one line of 16 pairs and then a line of 4 pairs; count becomes -12 and
  // the loop ends.
  while (count > 0) {
    int n = count < kLogBytesPerLine ? count : kLogBytesPerLine;
    char text[32] = {};
    int column = kLogLabelWidth;
    for (int j = 0; j < n; ++j) {
      uint8_t byte = *bytes++;
      // "%02X " writes three characters and its terminator after them.
      std::snprintf(m_szLine + column, 4, "%02X ", byte);
      // After the last pair, this terminator ends the line as a string, so a window receives only
      // the label and the hex pairs.
      column += 3;
      text[j] = TextColumnChar(byte);
    }
    // All 16 bytes are copied; because text is zero-initialised, a short last line has zero bytes
    // after its n characters.
    if (with_text) std::memcpy(m_szLine + kLogTextColumn, text, kLogBytesPerLine);
    std::memcpy(m_szLine + kLineEndColumn, "\r\n", 3);

    DeliverLine();

    // The reset clears the label and the previous line's pairs and zero byte, so each later line
    // starts blank.
    std::memset(m_szLine, ' ', kLogLineSize);
    m_szLine[kLogLineSize] = '\0';
    count -= kLogBytesPerLine;
  }
}

void CLogFile::DeliverLine() {
  if (m_bFile) {
    if (m_hFile != nullptr) m_hFile->Write(m_szLine, kLogLineSize);
    return;
  }
  if (m_pWnd == nullptr) return;
  // A class name that is shorter than either prefix, or empty, matches neither branch, and the
  // line is dropped.
  if (StartsWith(m_pWndClass, kListBoxClassName)) {
    m_pWnd->AddString(m_szLine);
  } else if (StartsWith(m_pWndClass, kRichEditClassName)) {
    AppendToRichEdit(m_szLine);
    AppendToRichEdit("\r\n");
  }
}

void CLogFile::AppendToRichEdit(const char* text) {
  m_pRichEdit = m_pWnd;
  m_pRichEdit->SetSel(-1, -1);
  m_pRichEdit->ReplaceSel(text);
}

void CLogFile::WriteLine(const std::string& text) {
  if (m_bFile) {
    if (m_hFile != nullptr) {
      const std::string line = text + "\r\n";
      m_hFile->Write(line.data(), static_cast<int>(line.size()));
    }
    return;
  }
  if (m_pWnd == nullptr) return;
  if (StartsWith(m_pWndClass, kListBoxClassName)) {
    m_pWnd->AddString(text.c_str());
  } else if (StartsWith(m_pWndClass, kRichEditClassName)) {
    AppendToRichEdit(text.c_str());
    AppendToRichEdit("\r\n");
  }
}

void CLogFile::WriteNewLine() {
  if (m_bFile) {
    if (m_hFile != nullptr) m_hFile->Write("\r\n", 2);
    return;
  }
  if (m_pWnd != nullptr) AppendToRichEdit("\r\n");
}

}  // namespace odflash
