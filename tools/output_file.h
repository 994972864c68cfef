// Writing a result file whole or not at all: the bytes go to a temporary
// file in the output's own folder, which then takes the output's name. A
// failure at any point leaves no partial file behind and an existing output
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace odflash::pack {

bool WriteFileWhole(const std::string& path, const uint8_t* data, size_t size,
                    std::string* error);

// The platform's steps (replace_file_posix.cpp / replace_file_win32.cpp).
// The file that writing `path` must replace: a symbolic link is followed to
// its target, so the link stays; an existing path that is not a regular
// file (a folder, a device) is refused.
bool ResolveOutputPath(const std::string& path, std::string* resolved, std::string* error);
// Creates a new, empty, uniquely named file in the folder of `path` and
// opens it for binary writing.
bool CreateTemporaryBeside(const std::string& path, std::string* temp_path, std::FILE** file,
                           std::string* error);
// Gives `temp_path` the name `path`, replacing an existing file of that name.
// On failure `path` is unchanged and `temp_path` still exists.
bool ReplaceWithTemporary(const std::string& temp_path, const std::string& path,
                          std::string* error);

// The folder part of `path`, "." when there is none.
std::string FolderOf(const std::string& path);

}  // namespace odflash::pack
