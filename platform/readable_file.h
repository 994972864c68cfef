// A file opened for reading by position: the open package (the program's own
// executable) that start-up checks and the flash engine streams from.
// Production uses platform/win32_file.cpp (CreateFileA) or the portable
// stdio_file.cpp (tools, native tests); tests may use an in-memory file.
#pragma once

#include <cstdint>

namespace odflash {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  virtual bool IsOpen() const = 0;
  // Length of the file in bytes (the low 32 bits are what the package
  // format can address).
  virtual uint64_t Size() = 0;
  // Moves the read position to `position`, counted from the start.
  virtual bool Seek(uint64_t position) = 0;
  // Reads up to `count` bytes at the read position and advances it.
  // Returns false on an error; `*got` receives the bytes actually read.
  virtual bool Read(void* buffer, uint32_t count, uint32_t* got) = 0;
  virtual void Close() = 0;
};

}  // namespace odflash
