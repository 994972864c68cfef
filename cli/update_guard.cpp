/*
 * Filters the engine's SCSI commands before they reach the drive: it refuses them once a stop
 * arrives before commit, and withholds or passes on the update order. It also cuts the engine's
 * waits into 250 ms slices, with a callback after each.
 */
#include "cli/update_guard.h"

#include <algorithm>

#include "scsi/drive_commands.h"

namespace odflash::cli {

namespace {
constexpr uint32_t kSliceMs = 250;
}

bool IsUpdateOrder(const uint8_t* cdb) {
  return cdb[0] == kVendorOpcode && cdb[2] == kSubWriteBuffer &&
         (cdb[6] == kModeUpdate || cdb[6] == kModeUpdate4k);
}

int UpdateGuard::ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  if (!committed_ && stop_.Count() > 0) {
    // Stopped before the update order: the drive hears nothing more.
    interrupted_ = true;
    ++refused_;
    return 0;
  }
  if (IsUpdateOrder(request.CDBByte)) {
    if (no_commit_) {
      withheld_ = true;
      return 1;
    }
    // Set before the hook and the hand-on, so from here on a stop signal no longer refuses
    // commands.
    committed_ = true;
    if (on_commit_) on_commit_();
  }
  return drive_.ExecScsiCommand(request, timeout_ms);
}

void SleepInSlices(Kernel& kernel, uint32_t milliseconds,
                   const std::function<void()>& each_slice) {
  while (milliseconds > 0) {
    // For example, 600 ms sleeps 250, 250, then 100.
    const uint32_t slice = std::min(milliseconds, kSliceMs);
    kernel.Sleep(slice);
    milliseconds -= slice;
    if (each_slice) each_slice();
  }
}

void EngineKernel::Sleep(uint32_t milliseconds) {
  // The engine's wait after an update order that never went out.
  if (guard_.update_order_withheld()) return;
  SleepInSlices(kernel_, milliseconds, each_slice_);
}

}  // namespace odflash::cli
