/*
 * Implements StdioFile on a C stream that is null while closed; Size measures by seeking to the
 * end and back, so it leaves the read position where later Read calls expect it.
 */
#include "platform/stdio_file.h"

namespace odflash {

bool StdioFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

uint64_t StdioFile::Size() {
  if (file_ == nullptr) return 0;
  const long here = std::ftell(file_);
  if (std::fseek(file_, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool StdioFile::Seek(uint64_t position) {
  // fseek takes a long, which may be 32 bits wide, so larger positions are refused.
  if (file_ == nullptr || position > 0x7FFFFFFFu) return false;
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool StdioFile::Read(void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (file_ == nullptr) return false;
  const size_t n = std::fread(buffer, 1, count, file_);
  *got = static_cast<uint32_t>(n);
  return !std::ferror(file_);
}

void StdioFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

}  // namespace odflash
