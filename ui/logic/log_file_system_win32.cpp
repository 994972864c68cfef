/*
 * Implements the log file system over CreateFileA. Each created file is wrapped in a writer that
 * owns the handle and closes it when the writer is destroyed.
 */
#include "ui/logic/win32_log_file_system.h"

#include <windows.h>

namespace odflash {
namespace {

class Win32LogFileWriter : public LogFileWriter {
 public:
  explicit Win32LogFileWriter(HANDLE file) : file_(file) {}
  ~Win32LogFileWriter() override { ::CloseHandle(file_); }
  Win32LogFileWriter(const Win32LogFileWriter&) = delete;
  Win32LogFileWriter& operator=(const Win32LogFileWriter&) = delete;

  bool Write(const void* data, uint32_t count) override {
    DWORD written = 0;
    // True only when WriteFile succeeds and all count bytes were written; a partial write gives
    // false.
    return ::WriteFile(file_, data, count, &written, nullptr) != FALSE && written == count;
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<LogFileWriter> Win32LogFileSystem::CreateAlways(const std::string& path) {
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_RANDOM_ACCESS, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; here it becomes the null
  // pointer that CLogFile tests.
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32LogFileWriter>(file);
}

}  // namespace odflash
