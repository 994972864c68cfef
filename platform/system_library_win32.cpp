#include "platform/win32_system_library.h"

#include <cstring>

namespace odflash {

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH];
  // GetSystemDirectoryA exists on every Windows the program runs on.
  const UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
  const size_t name_length = std::strlen(name);
  if (length == 0 || length >= MAX_PATH || length + 1 + name_length >= MAX_PATH) return nullptr;
  size_t end = length;
  if (path[end - 1] != '\\') path[end++] = '\\';
  std::memcpy(path + end, name, name_length + 1);
  return ::LoadLibraryA(path);
}

}  // namespace odflash
