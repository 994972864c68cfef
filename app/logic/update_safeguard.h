// The safeguards around an update, invisible when all goes well: from the
// first buffer write the drive must not lose its host, so the system is kept
// awake and a session end is refused, until the update's result is known.
// A refused session end leaves one line in the log (when there is one);
// nothing is shown. The object stands between the flash engine and the
// device layer and starts the guard on the first buffer write it passes on.
#pragma once

#include <cstdint>

#include "scsi/scsi_transport.h"
#include "ui/logic/log_file.h"
#include "ui/logic/session_guard_port.h"

namespace odflash {

constexpr char kSessionEndRefusedLine[] =
    "Session end refused: the drive's firmware is being written.";

class UpdateSafeguard : public CommandExecutor {
 public:
  // `guard` and `log` may be null (no guard, no log).
  UpdateSafeguard(CommandExecutor& device_layer, SessionGuardPort* guard, CLogFile* log);
  ~UpdateSafeguard() override;
  UpdateSafeguard(const UpdateSafeguard&) = delete;
  UpdateSafeguard& operator=(const UpdateSafeguard&) = delete;

  // Passes the command on; a buffer write (data or the update order) starts
  // the guard first, once.
  int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) override;
  // The result is known: the guard ends (nothing when it never started).
  void End();

  bool guarding() const { return guarding_; }

 private:
  void OnSessionEndRefused();

  CommandExecutor& device_layer_;
  SessionGuardPort* guard_;
  CLogFile* log_;
  bool guarding_ = false;
};

}  // namespace odflash
