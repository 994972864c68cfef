/*
 * Writes an output file whole. The output path is resolved first, the bytes go into a temporary
 * file beside it, and the temporary takes the output's name only after the write, the flush and
 * the close all succeed. TemporaryFile deletes the temporary on every early return until Keep is
 * called, and the platform steps do the resolving, creating and replacing.
 */
#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace odflash::pack {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Removes the temporary file unless it has been given the output's name.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!kept_) std::remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

// Examples: "out.bin" gives ".", "/x" gives "/" and "a/b/c" gives "a/b"; on Windows "C:x" gives
// "C:" and "C:\x" gives "C:\", so a root keeps its slash instead of meaning the drive's current
// folder.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" lives in the current folder of drive C.
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\name"
#else
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
#endif
  if (slash == 0) return path.substr(0, 1);  // a name in the root folder
  return path.substr(0, slash);
}

bool WriteFileWhole(const std::string& path, const uint8_t* data, size_t size,
                    std::string* error) {
  std::string target;
  if (!ResolveOutputPath(path, &target, error)) return false;
  std::string temp_path;
  std::FILE* raw = nullptr;
  if (!CreateTemporaryBeside(target, &temp_path, &raw, error)) return false;
  // Declared before the FILE holder, so when both go out of scope the stream is closed before the
  // temporary is removed.
  TemporaryFile temp(temp_path);
  std::unique_ptr<std::FILE, FileCloser> file(raw);

  errno = 0;
  // An empty write skips fwrite, so an empty vector's data pointer, which may be null, never
  // reaches it.
  const bool written = (size == 0 || std::fwrite(data, 1, size, file.get()) == size) &&
                       std::fflush(file.get()) == 0;
  // Saved before fclose, because fclose may overwrite errno and the write's own error is the one
  // worth reporting.
  const int write_errno = errno;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    *error = "cannot write " + path + ": " +
             std::strerror(write_errno != 0 ? write_errno : (errno != 0 ? errno : EIO));
    return false;
  }
  // If the rename fails, the temporary still exists and the TemporaryFile destructor removes it;
  // the old output stays as it was.
  if (!ReplaceWithTemporary(temp_path, target, error)) return false;
  temp.Keep();
  return true;
}

}  // namespace odflash::pack
