#include "app/logic/update_safeguard.h"

#include "scsi/drive_commands.h"

namespace odflash {
namespace {

bool IsBufferWrite(const SRB_ExecSCSICmd& request) {
  return request.CDBByte[0] == kVendorOpcode && request.CDBByte[2] == kSubWriteBuffer;
}

}  // namespace

UpdateSafeguard::UpdateSafeguard(CommandExecutor& device_layer, SessionGuardPort* guard,
                                 CLogFile* log)
    : device_layer_(device_layer), guard_(guard), log_(log) {}

UpdateSafeguard::~UpdateSafeguard() { End(); }

int UpdateSafeguard::ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  if (!guarding_ && guard_ != nullptr && IsBufferWrite(request)) {
    guarding_ = true;
    guard_->Begin([this] { OnSessionEndRefused(); });
  }
  return device_layer_.ExecScsiCommand(request, timeout_ms);
}

void UpdateSafeguard::End() {
  if (!guarding_) return;
  guard_->End();
  guarding_ = false;
}

void UpdateSafeguard::OnSessionEndRefused() {
  // On the guard's thread, one refusal at a time; nothing else writes to
  // the log while the update runs, and the guard has ended before the log
  // loses its window.
  if (log_ != nullptr) log_->WriteLine(kSessionEndRefusedLine);
}

}  // namespace odflash
