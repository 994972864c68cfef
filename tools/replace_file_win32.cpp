// The output file's two platform steps on Windows: a unique file from
// GetTempFileNameA in the output's folder, and a replacing move.
#include <windows.h>

#include <cstdio>

#include "tools/output_file.h"

namespace odflash::pack {

namespace {

// Reads GetLastError, so it must run right after the failing call, before any other call can reset
// the code. It falls back to "error N" when the system has no text for the code. Trailing CR, LF
// and spaces are trimmed because system messages end with a line break.
std::string LastErrorText() {
  char text[256] = {};
  const DWORD code = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text, sizeof(text), nullptr) == 0) {
    std::snprintf(text, sizeof(text), "error %lu", static_cast<unsigned long>(code));
  }
  std::string result = text;
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows 95/98/Me have no replacing move: move the old file aside, move the
// new one in, and put the old one back if that fails.
bool ReplaceByMovingAside(const std::string& temp_path, const std::string& path,
                          std::string* error) {
  // With no existing file there is nothing to set aside, and one plain move is enough.
  if (!FileExists(path)) {
    if (MoveFileA(temp_path.c_str(), path.c_str())) return true;
    *error = "cannot write " + path + ": " + LastErrorText();
    return false;
  }
  char aside[MAX_PATH];
  // The aside name is in the destination's own folder, so the old file never leaves that folder
  // while it is set aside.
  if (GetTempFileNameA(FolderOf(path).c_str(), "odo", 0, aside) == 0) {
    *error = "cannot write " + path + ": " + LastErrorText();
    return false;
  }
  DeleteFileA(aside);  // GetTempFileNameA created it; MoveFileA needs the name free
  if (!MoveFileA(path.c_str(), aside)) {
    *error = "cannot replace " + path + ": " + LastErrorText();
    return false;
  }
  if (!MoveFileA(temp_path.c_str(), path.c_str())) {
    *error = "cannot write " + path + ": " + LastErrorText();
    // Tries to put the old file back under its name. The error text returned still describes the
    // failed move of the new file.
    MoveFileA(aside, path.c_str());
    return false;
  }
  // The old copy is removed only once the new file is in place.
  DeleteFileA(aside);
  return true;
}

}  // namespace

// Rejects only an existing folder. A missing path or an existing file is passed through unchanged.
bool ResolveOutputPath(const std::string& path, std::string* resolved, std::string* error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *error = "cannot write " + path + ": it is a folder";
    return false;
  }
  *resolved = path;
  return true;
}

// With a unique value of 0, GetTempFileNameA creates an empty file under a new name, and "wb"
// truncates and reuses it. If opening fails, that file is deleted so nothing is left behind. On
// success the caller owns both the FILE* and the file at temp_path.
bool CreateTemporaryBeside(const std::string& path, std::string* temp_path, std::FILE** file,
                           std::string* error) {
  char name[MAX_PATH];
  if (GetTempFileNameA(FolderOf(path).c_str(), "odp", 0, name) == 0) {
    *error = "cannot create a file beside " + path + ": " + LastErrorText();
    return false;
  }
  *file = std::fopen(name, "wb");
  if (*file == nullptr) {
    *error = "cannot open " + std::string(name);
    DeleteFileA(name);
    return false;
  }
  *temp_path = name;
  return true;
}

bool ReplaceWithTemporary(const std::string& temp_path, const std::string& path,
                          std::string* error) {
  // MOVEFILE_WRITE_THROUGH makes the call wait until the move is flushed to disk before it
  // returns.
  if (MoveFileExA(temp_path.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // Only a "not implemented" error falls back to the manual swap. Every other failure is reported
  // as it is.
  if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    return ReplaceByMovingAside(temp_path, path, error);
  }
  *error = "cannot write " + path + ": " + LastErrorText();
  return false;
}

}  // namespace odflash::pack
