// Result lines of the Windows probes: "PASS <probe>: <check>" or
// "FAIL <probe>: <check> (<what was seen>)", flushed at once so that a probe
// killed by its time-out still leaves what it found.
#pragma once

#include <cstdio>
#include <string>

namespace odflash::probe {

class Report {
 public:
  explicit Report(const char* probe) : probe_(probe) {}

  bool Check(bool ok, const char* check, const std::string& seen = std::string()) {
    if (ok) {
      std::printf("PASS %s: %s\n", probe_, check);
    } else {
      std::printf("FAIL %s: %s (%s)\n", probe_, check, seen.c_str());
      ++failures_;
    }
    std::fflush(stdout);
    return ok;
  }

  int ExitCode() const { return failures_ == 0 ? 0 : 1; }

 private:
  const char* probe_;
  int failures_ = 0;
};

inline std::string Number(unsigned long long value) { return std::to_string(value); }

}  // namespace odflash::probe
