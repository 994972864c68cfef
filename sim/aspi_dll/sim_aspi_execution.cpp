// Execute and abort requests of the simulated layer.
//
// A request is the caller's memory, lent to the layer while its status is
// pending. The layer therefore reads and writes a request only while it is
// pending and holds the lock, stores the final status last (with release
// semantics) and signals the event after that; it never touches the request
// again once the status is stored. An aborted request is completed by the
// abort, and the worker, coming back from its latency pause, leaves it alone.
#include <algorithm>
#include <cstring>

#include "scsi/srb_status.h"
#include "sim/aspi_dll/sim_aspi_layer.h"
#include "sim/host_request.h"

namespace odflash::sim {
namespace {

// Sense goes back cut to the room the caller gave.
void FillSense(SRB_ExecSCSICmd& srb, const CommandResult& result) {
  WriteFixedSense(result, srb.SenseArea, std::min<size_t>(srb.SRB_SenseLen, sizeof srb.SenseArea));
}

}  // namespace

TraceRequest SimAspiLayer::ExecTrace(const SRB_ExecSCSICmd& srb) const {
  TraceRequest trace;
  trace.cmd = kScExecScsiCmd;
  trace.ha = srb.SRB_HaId;
  trace.target = srb.SRB_Target;
  trace.lun = srb.SRB_Lun;
  trace.flags = srb.SRB_Flags;
  std::memcpy(trace.cdb, srb.CDBByte, sizeof trace.cdb);
  trace.cdb_length = srb.SRB_CDBLen;
  trace.length = srb.SRB_BufLen;
  return trace;
}

void SimAspiLayer::Finish(SRB_ExecSCSICmd& srb, uint8_t status) {
  void* const event = srb.SRB_PostProc;
  const bool notify = (srb.SRB_Flags & kSrbEventNotify) != 0;
  StoreSrbStatus(srb, status);
  if (notify && event != nullptr) platform_.SignalEvent(event);
}

uint32_t SimAspiLayer::Execute(SRB_ExecSCSICmd& srb) {
  size_t index = 0;
  uint32_t latency_us = 0;
  bool later = false;
  {
    LayerLock lock(platform_);
    StoreSrbStatus(srb, kSsPending);
    const int found = FindDrive(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
    uint8_t refusal = kSsComp;
    if (srb.SRB_HaId >= AdapterCount()) {
      refusal = kSsInvalidHa;
    } else if (found < 0) {
      refusal = kSsNoDevice;
    }
    if (refusal != kSsComp) {
      TraceRequest trace = ExecTrace(srb);
      trace.status = refusal;
      trace_.Write(FormatTraceLine(trace));
      Finish(srb, refusal);
      return refusal;
    }
    index = static_cast<size_t>(found);
    const DriveSetup& setup = description_.drives[index];
    later = setup.completion == DriveCompletion::kLater;
    if (later) {
      queue_.push_back(Queued{&srb, index});
    } else {
      latency_us = setup.latency_us;
    }
  }

  if (later) {
    if (platform_.WakeWorker()) return kSsPending;
    // No worker: the calling thread does the worker's job, and the request
    // is complete (or hung) when the call returns.
    while (RunQueued()) {
    }
    return LoadSrbStatus(srb);
  }

  if (latency_us > 0) platform_.SleepMicroseconds(latency_us);
  LayerLock lock(platform_);
  return RunOnDrive(srb, index, "now");
}

bool SimAspiLayer::RunQueued() {
  Queued next{};
  {
    LayerLock lock(platform_);
    // One request runs at a time: a second runner (callers doing the work
    // of a worker that could not start) leaves the queue to the first.
    if (queue_.empty() || running_ != nullptr) return false;
    next = queue_.front();
    queue_.pop_front();
    running_ = next.srb;
    running_aborted_ = false;
  }
  const uint32_t latency_us = description_.drives[next.drive].latency_us;
  if (latency_us > 0) platform_.SleepMicroseconds(latency_us);

  LayerLock lock(platform_);
  if (!running_aborted_) RunOnDrive(*next.srb, next.drive, "later");
  running_ = nullptr;
  running_aborted_ = false;
  return true;
}

uint8_t SimAspiLayer::RunOnDrive(SRB_ExecSCSICmd& srb, size_t index, const char* completion) {
  const CommandKind kind = VirtualDrive::Classify(srb.CDBByte);
  const CommandResult result =
      drives_.drive(index).Execute(srb.CDBByte, DirectionOfSrbFlags(srb.SRB_Flags), srb.SRB_BufPointer, srb.SRB_BufLen);
  TraceRequest trace = ExecTrace(srb);
  if (result.hung) {
    // Pending until an abort completes it.
    hung_.push_back(&srb);
    trace.status = kSsPending;
    trace.extra = " completion=hung";
    trace_.Write(FormatTraceLine(trace));
    return kSsPending;
  }

  srb.SRB_HaStat = 0;
  srb.SRB_TargStat = result.scsi_status;
  uint8_t status = kSsComp;
  if (result.scsi_status != kScsiStatusGood) {
    status = kSsErr;
    if (result.scsi_status == kScsiStatusCheckCondition) {
      FillSense(srb, result);
      trace.asc = result.asc;
      trace.ascq = result.ascq;
    }
  }
  trace.status = status;
  trace.extra = std::string(" completion=") + completion;
  trace_.Write(FormatTraceLine(trace));
  // Saved before the caller sees the completion: a program that ends right
  // after a successful update leaves the new firmware behind.
  if (kind == CommandKind::kUpdateOrder && status == kSsComp) drives_.SaveState(index);
  Finish(srb, status);
  return status;
}

uint32_t SimAspiLayer::Abort(SRB_Abort& abort) {
  LayerLock lock(platform_);
  auto* const target = static_cast<SRB_ExecSCSICmd*>(abort.SRB_ToAbort);
  // Where the request was: "none" when it is not (or no longer) the layer's.
  const char* where = "none";
  const auto queued =
      std::find_if(queue_.begin(), queue_.end(), [target](const Queued& q) { return q.srb == target; });
  const auto hung = std::find(hung_.begin(), hung_.end(), target);
  if (target == nullptr) {
    // Nothing to look for.
  } else if (queued != queue_.end()) {
    queue_.erase(queued);
    where = "queued";
  } else if (running_ == target && !running_aborted_) {
    running_aborted_ = true;
    where = "running";
  } else if (hung != hung_.end()) {
    hung_.erase(hung);
    where = "hung";
  }

  const bool found = where != std::string("none");
  if (found) {
    // A hung request has its line already; the others get theirs now.
    if (where != std::string("hung")) {
      TraceRequest trace = ExecTrace(*target);
      trace.status = kSsAborted;
      trace.extra = " completion=aborted";
      trace_.Write(FormatTraceLine(trace));
    }
    Finish(*target, kSsAborted);
  }
  const uint8_t status = found ? kSsComp : kSsErr;
  abort.SRB_Status = status;

  TraceRequest trace;
  trace.cmd = kScAbortSrb;
  trace.ha = abort.SRB_HaId;
  trace.flags = abort.SRB_Flags;
  trace.status = status;
  trace.extra = std::string(" aborted=") + where;
  trace_.Write(FormatTraceLine(trace));
  return status;
}

}  // namespace odflash::sim
