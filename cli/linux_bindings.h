// The ports of the command-line program bound to Linux.
#pragma once

#include <string>

#include "cli/environment.h"
#include "platform/kernel_port.h"

namespace odflash::cli {

// Standard streams; questions read from standard input.
class LinuxConsole : public Console {
 public:
  void Out(const std::string& text) override;
  void Err(const std::string& text) override;
  bool OutputIsTerminal() override;
  bool InputIsTerminal() override;
  bool ReadLine(std::string* line) override;
};

// /sys/class/power_supply: on battery when a battery discharges and no
// mains (or USB) supply is online.
class SysfsPowerSource : public PowerSource {
 public:
  explicit SysfsPowerSource(std::string sysfs_root = "/sys") : root_(std::move(sysfs_root)) {}
  bool OnBattery(std::string* detail) override;

 private:
  std::string root_;
};

// systemd-logind's "block" inhibitor lock on sleep and shutdown, taken over
// the system bus (sd-bus); held as long as its descriptor is open.
class LogindInhibitor : public SleepInhibitor {
 public:
  ~LogindInhibitor() override { Release(); }
  bool Acquire(const std::string& why, std::string* note) override;
  void Release() override;

 private:
  int fd_ = -1;
};

// Real time: a monotonic clock and sleeps that run to their end even when
// a signal arrives. No events: the SG_IO back end needs none.
class LinuxKernel : public Kernel {
 public:
  void Sleep(uint32_t milliseconds) override;
  uint64_t NowMs() override;
  uint32_t PlatformId() override { return 0; }
  OsHandle CreateAutoResetEvent() override { return nullptr; }
  bool SetEvent(OsHandle) override { return false; }
  bool ResetEvent(OsHandle) override { return false; }
  WaitResult WaitForEvent(OsHandle, uint32_t) override { return WaitResult::kFailed; }
  void CloseEvent(OsHandle) override {}
};

// SIGINT, SIGTERM and SIGHUP raise `stop` instead of ending the program.
// Reads from the terminal are cut short by them (no automatic restart).
void InstallStopSignals(StopSignals& stop);

}  // namespace odflash::cli
