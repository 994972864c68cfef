/*
 * Implements Win32File over one handle that is null while closed: Open replaces any earlier
 * handle, Size and Seek split 64-bit values into the two 32-bit halves the older calls take, and
 * Read reports the bytes it got.
 */
#include "platform/win32_file.h"

#include <windows.h>

namespace odflash {

bool Win32File::Open(const std::string& path) {
  // Closing first keeps a second Open from leaking the earlier handle.
  Close();
  // Random access: the package is walked from its end and read in chunks.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_RANDOM_ACCESS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  handle_ = handle;
  return true;
}

uint64_t Win32File::Size() {
  if (handle_ == nullptr) {
    return 0;
  }
  // GetFileSizeEx is missing on Windows 95; the two-part form is everywhere.
  DWORD high = 0;
  ::SetLastError(NO_ERROR);
  const DWORD low = ::GetFileSize(handle_, &high);
  // INVALID_FILE_SIZE is also a real low half for a file of 4 GiB or more, so only a set last
  // error marks failure, which is why the error was cleared before the call.
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) {
    return 0;
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

bool Win32File::Seek(uint64_t position) {
  if (handle_ == nullptr) {
    return false;
  }
  LONG high = static_cast<LONG>(position >> 32);
  ::SetLastError(NO_ERROR);
  const DWORD low =
      ::SetFilePointer(handle_, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR);
}

bool Win32File::Read(void* buffer, uint32_t count, uint32_t* got) {
  DWORD read = 0;
  const bool ok = handle_ != nullptr && ::ReadFile(handle_, buffer, count, &read, nullptr) != FALSE;
  if (got != nullptr) {
    *got = ok ? read : 0;
  }
  return ok;
}

void Win32File::Close() {
  if (handle_ != nullptr) {
    ::CloseHandle(handle_);
    handle_ = nullptr;
  }
}

}  // namespace odflash
