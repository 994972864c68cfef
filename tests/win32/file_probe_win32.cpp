// Probe of the Win32 file binding: open, size, positioned reads, the end of
// the file, and the running executable opened while the system holds it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32_file.h"
#include "tests/win32/probe_report.h"

namespace {

using odflash::probe::Number;

constexpr uint32_t kFileSize = 5000;

// The byte at each position is (7 * position + 3) mod 256, so data read from the wrong offset
// differs: position 104 gives 731 & 0xFF = 219.
uint8_t PatternByte(uint32_t position) { return static_cast<uint8_t>((position * 7 + 3) & 0xFF); }

bool WritePatternFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool ok = true;
  for (uint32_t i = 0; i < kFileSize && ok; ++i) {
    ok = std::fputc(PatternByte(i), file) != EOF;
  }
  // The file is closed even after a failed write, and a failed close also counts as failure, since
  // buffered bytes are flushed there.
  return std::fclose(file) == 0 && ok;
}

struct ReadCase {
  const char* name;
  uint64_t position;
  uint32_t count;
  uint32_t expected_got;
};

// A read that crosses the end returns only what is left, 10 bytes from 4990; at or past the end it
// must still succeed but return 0 bytes.
const ReadCase kReadCases[] = {
    {"read at the start", 0, 16, 16},
    {"read in the middle", 1234, 1024, 1024},
    {"read across the end is short", kFileSize - 10, 64, 10},
    {"read at the end gets nothing", kFileSize, 8, 0},
    {"read past the end gets nothing", kFileSize + 100, 8, 0},
};

}  // namespace

int main() {
  odflash::probe::Report report("file_probe");

  char temp_dir[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp_dir);
  const std::string path = std::string(temp_dir) + "odflash_file_probe.bin";
  if (!report.Check(WritePatternFile(path), "pattern file written", path)) {
    return report.ExitCode();
  }

  odflash::Win32File missing;
  report.Check(!missing.Open(path + ".missing") && !missing.IsOpen(), "missing file does not open");
  // got starts at 99, so the check shows that the failed Read set it to 0 instead of leaving it
  // unchanged.
  uint32_t got = 99;
  uint8_t byte = 0;
  report.Check(!missing.Read(&byte, 1, &got) && got == 0, "read without a file fails");
  report.Check(!missing.Seek(0), "seek without a file fails");

  odflash::Win32File file;
  report.Check(file.Open(path) && file.IsOpen(), "file opens");
  report.Check(file.Size() == kFileSize, "size of the file", Number(file.Size()));

  for (const ReadCase& c : kReadCases) {
    uint8_t buffer[1024];
    // The buffer is filled with 0xEE and got is set to 99 so stale values cannot pass; only the
    // first got bytes are compared with the pattern.
    std::memset(buffer, 0xEE, sizeof(buffer));
    got = 99;
    const bool ok = file.Seek(c.position) && file.Read(buffer, c.count, &got);
    bool same = true;
    for (uint32_t i = 0; i < got && i < sizeof(buffer); ++i) {
      same = same && buffer[i] == PatternByte(static_cast<uint32_t>(c.position) + i);
    }
    report.Check(ok && got == c.expected_got && same, c.name, "got " + Number(got));
  }

  // Reads go on from where the last one ended.
  uint8_t first[4] = {};
  uint8_t second[4] = {};
  uint32_t got_first = 0;
  uint32_t got_second = 0;
  // After a seek to 100, two 4-byte reads follow: the second must start at 104, which its first
  // byte shows.
  file.Seek(100);
  file.Read(first, 4, &got_first);
  file.Read(second, 4, &got_second);
  report.Check(got_first == 4 && got_second == 4 && second[0] == PatternByte(104),
               "reads follow each other");

  // Open again: the first handle is released and the new one reads.
  report.Check(file.Open(path) && file.Seek(10) && file.Read(&byte, 1, &got) && got == 1 &&
                   byte == PatternByte(10),
               "file opens again over an open one");
  file.Close();
  report.Check(!file.IsOpen() && !file.Read(&byte, 1, &got), "closed file reads nothing");
  // Deleting succeeds only when no handle is open on the file, so this covers both the handle
  // released on reopening and the one released by Close.
  report.Check(::DeleteFileA(path.c_str()) != FALSE, "no handle left on the file after close");

  // The package is the running executable, which the system holds open.
  char self[MAX_PATH + 1] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  odflash::Win32File own;
  report.Check(own.Open(self), "running executable opens", self);
  uint8_t header[2] = {};
  own.Read(header, 2, &got);
  // An executable file begins with the bytes 'M' 'Z'; the size check rules out a file that holds
  // only a few bytes.
  report.Check(got == 2 && header[0] == 'M' && header[1] == 'Z' && own.Size() > 1024,
               "running executable reads from its start");
  return report.ExitCode();
}
