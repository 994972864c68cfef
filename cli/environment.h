// What the command-line program needs from the system, as ports: the SCSI
// generic driver, time, the terminal, the power supply, the sleep inhibitor
// and the stop signals. The program binds them to Linux (main_linux.cpp);
// tests bind them to fakes, so that nothing waits and nothing is real.
#pragma once

#include <atomic>
#include <string>

#include "platform/kernel_port.h"
#include "scsi/sg_io_port_linux.h"

namespace odflash::cli {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(const std::string& text) = 0;
  virtual void Err(const std::string& text) = 0;
  // Standard output is a terminal (a progress bar may be drawn).
  virtual bool OutputIsTerminal() = 0;
  // Standard input is a terminal (questions may be asked).
  virtual bool InputIsTerminal() = 0;
  // One line typed by the user, without its newline. False at end of input
  // or when a signal cut the read short.
  virtual bool ReadLine(std::string* line) = 0;
};

class PowerSource {
 public:
  virtual ~PowerSource() = default;
  // True when the machine runs on battery (a battery discharging and no
  // mains supply online); *detail names what was seen.
  virtual bool OnBattery(std::string* detail) = 0;
};

class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  // Holds off sleep and shutdown until Release. False where the system has
  // no such service (*note says why); the update goes on without it.
  virtual bool Acquire(const std::string& why, std::string* note) = 0;
  virtual void Release() = 0;
};

// SIGINT, SIGTERM and SIGHUP as they arrive: the handler (or a test) raises,
// the program looks between commands. Lock-free, so a handler may raise.
class StopSignals {
 public:
  void Raise(int signal_number) {
    last_.store(signal_number);
    count_.fetch_add(1);
  }
  // The last signal raised, or 0 when none was.
  int Last() const { return last_.load(); }
  // How many were raised so far.
  int Count() const { return count_.load(); }

 private:
  std::atomic<int> last_{0};
  std::atomic<int> count_{0};
};

struct Environment {
  SgIoSystem& sg;
  Kernel& kernel;
  Console& console;
  PowerSource& power;
  SleepInhibitor& inhibitor;
  StopSignals& stop;
};

}  // namespace odflash::cli
