// ReadableFile over a Win32 file handle: the program's own executable, read
// by position while the package is checked and streamed to the drive.
// Implemented in file_win32.cpp (Windows build only).
#pragma once

#include <string>

#include "platform/kernel_port.h"
#include "platform/readable_file.h"

namespace odflash {

class Win32File : public ReadableFile {
 public:
  Win32File() = default;
  ~Win32File() override { Close(); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  // Opens an existing file for reading, others may read it too (the running
  // executable is open already). Closes a file opened before.
  bool Open(const std::string& path);

  bool IsOpen() const override { return handle_ != nullptr; }
  uint64_t Size() override;
  bool Seek(uint64_t position) override;
  bool Read(void* buffer, uint32_t count, uint32_t* got) override;
  void Close() override;

 private:
  OsHandle handle_ = nullptr;
};

}  // namespace odflash
