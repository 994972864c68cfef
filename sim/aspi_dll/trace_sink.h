// Where the simulated ASPI layer writes its trace: one line per request, so
// that a check can read after the program has ended (or was killed) what the
// program asked of the layer and what it got.
#pragma once

#include <cstdio>
#include <string>

namespace odflash::sim {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // One line, without its line end.
  virtual void Write(const std::string& line) = 0;
};

// Appends to a file and hands every line to the system at once: a program
// killed by a time-out loses nothing it had done. A file that cannot be
// opened makes a sink that drops everything (the layer runs on untraced).
class AppendingTraceFile : public TraceSink {
 public:
  explicit AppendingTraceFile(const std::string& path);
  ~AppendingTraceFile() override;
  AppendingTraceFile(const AppendingTraceFile&) = delete;
  AppendingTraceFile& operator=(const AppendingTraceFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  void Write(const std::string& line) override;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace odflash::sim
