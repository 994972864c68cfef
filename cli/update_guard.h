// Stands between the flash engine and the drive during an update and holds
// the safety rules of the command-line program:
//   - once a stop signal has arrived, no further command reaches the drive
//     as long as the update order has not gone out: the engine's commands
//     fail at once, the run ends, nothing is programmed;
//   - with --no-commit the update order never reaches the drive: it is
//     answered as done, so the whole transfer is rehearsed and nothing is
//     programmed;
//   - the moment the update order is handed on, the run is committed: a
//     signal from then on no longer stops anything.
// It also watches the engine's commands to report the transfer.
#pragma once

#include <cstdint>
#include <functional>

#include "cli/environment.h"
#include "scsi/scsi_transport.h"

namespace odflash::cli {

// True for the vendor write-buffer command in mode 0x80 or 0x40.
bool IsUpdateOrder(const uint8_t* cdb);

class UpdateGuard : public CommandExecutor {
 public:
  UpdateGuard(CommandExecutor& drive, StopSignals& stop, bool no_commit)
      : drive_(drive), stop_(stop), no_commit_(no_commit) {}

  int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) override;

  // Called just before the update order is handed to the drive.
  void OnCommit(std::function<void()> hook) { on_commit_ = std::move(hook); }

  bool committed() const { return committed_; }
  bool interrupted() const { return interrupted_; }
  bool update_order_withheld() const { return withheld_; }
  int commands_refused() const { return refused_; }

 private:
  CommandExecutor& drive_;
  StopSignals& stop_;
  bool no_commit_;
  bool committed_ = false;
  bool interrupted_ = false;
  bool withheld_ = false;
  int refused_ = 0;
  std::function<void()> on_commit_;
};

// The kernel the engine waits on: with the update order withheld there is
// nothing to wait for; every wait is cut into slices so that the program can
// tell the user about a signal while the drive programs itself.
class EngineKernel : public Kernel {
 public:
  EngineKernel(Kernel& kernel, const UpdateGuard& guard, std::function<void()> each_slice)
      : kernel_(kernel), guard_(guard), each_slice_(std::move(each_slice)) {}

  void Sleep(uint32_t milliseconds) override;
  uint64_t NowMs() override { return kernel_.NowMs(); }
  uint32_t PlatformId() override { return kernel_.PlatformId(); }
  OsHandle CreateAutoResetEvent() override { return kernel_.CreateAutoResetEvent(); }
  bool SetEvent(OsHandle event) override { return kernel_.SetEvent(event); }
  bool ResetEvent(OsHandle event) override { return kernel_.ResetEvent(event); }
  WaitResult WaitForEvent(OsHandle event, uint32_t timeout_ms) override {
    return kernel_.WaitForEvent(event, timeout_ms);
  }
  void CloseEvent(OsHandle event) override { kernel_.CloseEvent(event); }

 private:
  Kernel& kernel_;
  const UpdateGuard& guard_;
  std::function<void()> each_slice_;
};

// Sleeps `milliseconds` on `kernel` in slices, calling `each_slice` after
// each one.
void SleepInSlices(Kernel& kernel, uint32_t milliseconds, const std::function<void()>& each_slice);

}  // namespace odflash::cli
