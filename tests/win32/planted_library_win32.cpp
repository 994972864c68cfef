// A library planted beside the program under the name of a system library
// (COMCTL32.DLL, RICHED32.DLL, SETUPAPI.DLL): when any process loads it, it
// leaves a mark, <its own path>.loaded, naming the process, and refuses to
// load. The program loads system libraries from the system directory only,
// so a check finds no mark.
#include <windows.h>

#include <cstring>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH + 8] = {};
  const DWORD length = ::GetModuleFileNameA(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  std::strcat(path, ".loaded");
  HANDLE mark = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) {
    char process[MAX_PATH] = {};
    const DWORD process_length = ::GetModuleFileNameA(nullptr, process, MAX_PATH);
    DWORD written = 0;
    ::WriteFile(mark, process, process_length, &written, nullptr);
    ::CloseHandle(mark);
  }
  return FALSE;
}
