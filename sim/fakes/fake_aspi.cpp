/*
 * Implements the test ASPI library. SendASPI32Command reads the command byte at the start of each
 * request block, logs the request, and dispatches it to adapter inquiry, device-type query, SCSI
 * execute or abort. Execute runs the CDB on the device's VirtualDrive, then either finishes at
 * once or hands completion to a thread that waits, through FakeKernel, until the caller blocks on
 * the request's event. Requests whose drive hangs stay in hung_ until an abort or
 * CompleteHungRequests finishes them. Every path that ends an execute request goes through Finish.
 */
#include "sim/fakes/fake_aspi.h"

#include <algorithm>
#include <cstring>

#include "scsi/srb_status.h"
#include "sim/host_request.h"

namespace odflash::sim {

namespace {

}  // namespace

FakeAspi::FakeAspi(FakeKernel& kernel) : kernel_(kernel) {}

// Completion threads hold pointers to this object and to request blocks, so they must be joined
// before the members go away.
FakeAspi::~FakeAspi() { JoinCompletions(); }

void FakeAspi::JoinCompletions() {
  for (std::thread& t : completions_) t.join();
  completions_.clear();
}

// The result is fixed on the first call; later SetInstalled or SetMissingEntryPoint calls do not
// change it. load_calls_ still counts every call.
bool FakeAspi::Load() {
  ++load_calls_;
  if (!load_decided_) {
    load_decided_ = true;
    load_result_ = installed_ && !missing_entry_point_;
  }
  return load_result_;
}

uint32_t FakeAspi::GetASPI32SupportInfo() {
  // Status goes in bits 8-15 and the adapter count in bits 0-7: status 1 with 2 adapters gives
  // 0x0102.
  return static_cast<uint32_t>(support_status_) << 8 | adapter_count_;
}

const AspiDevice* FakeAspi::FindDevice(uint8_t adapter, uint8_t target, uint8_t lun) const {
  for (const AspiDevice& d : devices_) {
    if (d.adapter == adapter && d.target == target && d.lun == lun) return &d;
  }
  return nullptr;
}

uint32_t FakeAspi::SendASPI32Command(void* srb) {
  // A completion still running from an earlier request finishes first; the
  // drive model is used by one thread at a time.
  JoinCompletions();

  // Byte 0 of every request block is read as the command code before the block is cast to its full
  // type.
  const uint8_t cmd = *static_cast<uint8_t*>(srb);
  AspiLogEntry entry;
  entry.cmd = cmd;
  entry.request = srb;
  switch (cmd) {
    case kScHaInquiry: {
      auto& inquiry = *static_cast<SRB_HAInquiry*>(srb);
      entry.ha = inquiry.SRB_HaId;
      log_.push_back(entry);
      // An adapter number at or above the count fails, and so does one named by FailHaInquiry.
      // HA_Count is filled in either way.
      const bool ok = inquiry.SRB_HaId < adapter_count_ &&
                      failing_ha_inquiry_.count(inquiry.SRB_HaId) == 0;
      inquiry.HA_Count = adapter_count_;
      inquiry.SRB_Status = ok ? kSsComp : kSsErr;
      return inquiry.SRB_Status;
    }
    case kScGetDevType: {
      auto& query = *static_cast<SRB_GDEVBlock*>(srb);
      entry.ha = query.SRB_HaId;
      entry.target = query.SRB_Target;
      entry.lun = query.SRB_Lun;
      log_.push_back(entry);
      // Type-query failures are keyed on adapter and target only, so they fail every LUN of that
      // target. They are checked before the device lookup.
      if (failing_type_query_.count({query.SRB_HaId, query.SRB_Target}) != 0) {
        query.SRB_Status = kSsErr;
        return query.SRB_Status;
      }
      const AspiDevice* device = FindDevice(query.SRB_HaId, query.SRB_Target, query.SRB_Lun);
      if (device == nullptr) {
        query.SRB_Status = kFakeAspiNoDevice;
        return query.SRB_Status;
      }
      query.SRB_DeviceType = device->device_type;
      query.SRB_Status = kSsComp;
      return query.SRB_Status;
    }
    case kScExecScsiCmd: {
      auto& exec = *static_cast<SRB_ExecSCSICmd*>(srb);
      entry.ha = exec.SRB_HaId;
      entry.target = exec.SRB_Target;
      entry.lun = exec.SRB_Lun;
      entry.flags = exec.SRB_Flags;
      std::memcpy(entry.cdb, exec.CDBByte, sizeof entry.cdb);
      entry.buf_len = exec.SRB_BufLen;
      entry.buffer = exec.SRB_BufPointer;
      entry.post_proc = exec.SRB_PostProc;
      log_.push_back(entry);
      return Execute(exec);
    }
    case kScAbortSrb: {
      auto& abort = *static_cast<SRB_Abort*>(srb);
      entry.ha = abort.SRB_HaId;
      entry.to_abort = abort.SRB_ToAbort;
      log_.push_back(entry);
      return Abort(abort);
    }
    default:
      log_.push_back(entry);
      // Unknown commands get kSsErr in byte 1, the status byte of the common request header.
      static_cast<uint8_t*>(srb)[1] = kSsErr;
      return kSsErr;
  }
}

void FakeAspi::Finish(SRB_ExecSCSICmd& srb, uint8_t status) {
  const OsHandle event = srb.SRB_PostProc;
  // Event and flags are read before the status is stored, because once the status is stored the
  // caller may reuse the block.
  const bool notify = (srb.SRB_Flags & kSrbEventNotify) != 0;
  // Status last: once it is not pending the request belongs to the caller.
  StoreSrbStatus(srb, status);
  if (notify && event != nullptr) kernel_.SetEvent(event);
}

uint32_t FakeAspi::Execute(SRB_ExecSCSICmd& srb) {
  srb.SRB_Status = kSsPending;
  const AspiDevice* device = FindDevice(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  // A device added with no drive still answers type queries, but its execute requests end with
  // kFakeAspiNoDevice.
  if (device == nullptr || device->drive == nullptr) {
    Finish(srb, kFakeAspiNoDevice);
    return kFakeAspiNoDevice;
  }

  const CommandResult result = device->drive->Execute(srb.CDBByte, DirectionOfSrbFlags(srb.SRB_Flags),
                                                      srb.SRB_BufPointer, srb.SRB_BufLen);
  // A hung request is left pending and its address is kept, so Abort or CompleteHungRequests can
  // finish it later.
  if (result.hung) {
    hung_.push_back(&srb);
    return kSsPending;
  }

  srb.SRB_HaStat = 0;
  srb.SRB_TargStat = result.scsi_status;
  // Sense data is written only for CHECK CONDITION. Any status other than GOOD maps to kSsErr.
  if (result.scsi_status == kScsiStatusCheckCondition) WriteFixedSense(result, srb.SenseArea, sizeof srb.SenseArea);
  const uint8_t status = result.scsi_status == kScsiStatusGood ? kSsComp : kSsErr;

  if (completion_ == AspiCompletion::kAtOnce) {
    Finish(srb, status);
    return status;
  }
  // Announced before returning, so that the caller's wait blocks until the
  // completion thread has signalled. The thread completes only once the
  // caller waits, as a slow device would: the caller always takes the wait
  // path, and tests see it every time.
  const OsHandle event = srb.SRB_PostProc;
  const bool notify = (srb.SRB_Flags & kSrbEventNotify) != 0 && event != nullptr;
  // Announcing the signal makes FakeKernel's wait on this event block rather than time out at
  // once.
  if (notify) kernel_.ExpectSignal(event);
  SRB_ExecSCSICmd* request = &srb;
  completions_.emplace_back([this, request, status, event, notify] {
    // Waits up to 10 s of real time for a waiter; Finish runs whether or not one arrived.
    if (notify) kernel_.WaitForWaiter(event, std::chrono::seconds(10));
    Finish(*request, status);
  });
  return kSsPending;
}

uint32_t FakeAspi::Abort(SRB_Abort& abort) {
  // The abort target is matched by address against hung_ only. Completed or unknown requests get
  // kSsErr.
  auto it = std::find(hung_.begin(), hung_.end(), static_cast<SRB_ExecSCSICmd*>(abort.SRB_ToAbort));
  if (it == hung_.end()) {
    abort.SRB_Status = kSsErr;  // nothing of ours to abort
    return abort.SRB_Status;
  }
  // With kNeverCompletes the abort still reports kSsComp, but the request stays hung and pending.
  if (abort_behaviour_ == AspiAbortBehaviour::kCompletesOnAbort) {
    SRB_ExecSCSICmd* request = *it;
    hung_.erase(it);
    Finish(*request, kSsAborted);
  }
  abort.SRB_Status = kSsComp;
  return abort.SRB_Status;
}

int FakeAspi::CompleteHungRequests(uint8_t status, uint8_t data_fill) {
  // Joining first ensures no completion thread's Finish runs at the same time as these.
  JoinCompletions();
  const int count = static_cast<int>(hung_.size());
  for (SRB_ExecSCSICmd* request : hung_) {
    uint8_t* data = request->SRB_BufPointer;
    // The whole SRB_BufLen is overwritten, as a late answer that writes the buffer would do.
    if (data != nullptr) std::memset(data, data_fill, request->SRB_BufLen);
    Finish(*request, status);
  }
  hung_.clear();
  return count;
}

// Returns a filtered copy, so later requests do not change a list already taken.
std::vector<AspiLogEntry> FakeAspi::ExecLog() const {
  std::vector<AspiLogEntry> exec;
  for (const AspiLogEntry& e : log_) {
    if (e.cmd == kScExecScsiCmd) exec.push_back(e);
  }
  return exec;
}

void FakeAspi::SetInstalled(bool installed) { installed_ = installed; }
void FakeAspi::SetMissingEntryPoint(bool missing) { missing_entry_point_ = missing; }
void FakeAspi::SetSupportStatus(uint8_t status) { support_status_ = status; }
void FakeAspi::SetAdapterCount(uint8_t adapters) { adapter_count_ = adapters; }
void FakeAspi::FailHaInquiry(uint8_t adapter) { failing_ha_inquiry_.insert(adapter); }
void FakeAspi::FailDeviceTypeQuery(uint8_t adapter, uint8_t target) {
  failing_type_query_.insert({adapter, target});
}
void FakeAspi::AddDevice(const AspiDevice& device) { devices_.push_back(device); }
void FakeAspi::SetCompletion(AspiCompletion completion) { completion_ = completion; }
void FakeAspi::SetAbortBehaviour(AspiAbortBehaviour behaviour) { abort_behaviour_ = behaviour; }

}  // namespace odflash::sim
