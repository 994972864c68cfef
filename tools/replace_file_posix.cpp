// The output file's two platform steps on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/output_file.h"

namespace odflash::pack {

bool ResolveOutputPath(const std::string& path, std::string* resolved, std::string* error) {
  struct stat info;
  // lstat rather than stat, so a symbolic link is seen as a link and not as its target.
  if (lstat(path.c_str(), &info) != 0) {
    // Only a missing path means a new file; any other failure, such as a folder that cannot be
    // searched, is reported.
    if (errno != ENOENT) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    *resolved = path;  // a new file
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    // realpath resolves every link in the path, so the recursive call sees the final file; a link
    // pointing to nothing fails here.
    if (realpath(path.c_str(), target) == nullptr) {
      *error = "cannot follow the link " + path + ": " + std::strerror(errno);
      return false;
    }
    return ResolveOutputPath(target, resolved, error);
  }
  // Folders, devices, FIFOs and sockets are all refused, since renaming over them would not write
  // into them.
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot write " + path + ": it exists and is not a regular file";
    return false;
  }
  *resolved = path;
  return true;
}

bool CreateTemporaryBeside(const std::string& path, std::string* temp_path, std::FILE** file,
                           std::string* error) {
  // The temporary goes in the target's own folder, so the final rename stays within one file
  // system.
  std::string pattern = FolderOf(path) + "/.odflash-pack-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the permissions a plain new file
  // would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  *file = fdopen(fd, "wb");
  if (*file == nullptr) {
    *error = "cannot open " + std::string(name.data()) + ": " + std::strerror(errno);
    // fdopen failed, so the descriptor is still open here; it is closed and the empty file
    // removed.
    close(fd);
    std::remove(name.data());
    return false;
  }
  *temp_path = name.data();
  return true;
}

bool ReplaceWithTemporary(const std::string& temp_path, const std::string& path,
                          std::string* error) {
  // rename replaces an existing file in one step.
  if (std::rename(temp_path.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace odflash::pack
