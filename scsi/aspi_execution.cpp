// ExecScsiCommand and the ASPI back end: five attempts, each handing the
// layer a request that completes at once or signals the call's event later.
//
// The layer keeps a pointer to the request (and through it to the data
// buffer) until it completes it. A request that times out may still be
// completed afterwards, so the layer never gets the caller's request or
// buffer: each attempt runs on a heap copy with a bounce buffer, copied back
// once the layer has finished. A timed-out request is aborted and polled for
// a bounded time; one that still does not finish is raised as CommandHung
// and its copy, bounce buffer and event are kept for good, so that a late
// completion writes only into memory nobody reuses.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "scsi/scsi_transport.h"
#include "scsi/sense_rules.h"
#include "scsi/srb_status.h"

namespace odflash {

namespace {

constexpr uint32_t kAbortPollMs = 500;
constexpr int kAbortPollLimit = 101;

bool DataGoesOut(uint8_t flags) {
  return (flags & (kSrbDirIn | kSrbDirOut)) == kSrbDirOut;
}

// Hands what the layer wrote into the heap copy to the caller's request and,
// for a command that reads, the bounce buffer to the caller's buffer.
void CopyResults(const SRB_ExecSCSICmd& done, const std::vector<uint8_t>& data,
                 SRB_ExecSCSICmd& request) {
  request.SRB_Status = LoadSrbStatus(done);
  request.SRB_HaStat = done.SRB_HaStat;
  request.SRB_TargStat = done.SRB_TargStat;
  std::memcpy(request.SenseArea, done.SenseArea, sizeof request.SenseArea);
  uint8_t* const caller_buffer = request.SRB_BufPointer;
  if (caller_buffer != nullptr && !DataGoesOut(request.SRB_Flags) && !data.empty()) {
    std::memcpy(caller_buffer, data.data(), data.size());
  }
}

}  // namespace

int ScsiTransport::ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  if (pass_through_) return PassThroughExec(request, timeout_ms);

  const OsHandle event = kernel_.CreateAutoResetEvent();
  if (event == nullptr) return 0;
  request.SRB_PostProc = event;
  request.SRB_Cmd = kScExecScsiCmd;
  request.SRB_SenseLen = kSenseLen;
  request.SRB_CDBLen = kCdbLen;

  if (aspi_depth_ >= kMaxCallDepth) {
    kernel_.CloseEvent(event);
    return 0;
  }
  ++aspi_depth_;

  int result = 0;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    const int status = AspiExecOnce(request, timeout_ms);
    if (status == kSsComp) {
      result = 1;
      break;
    }
    // The sense area keeps the bytes of an earlier attempt until a later
    // check condition overwrites them.
    uint16_t code = SenseCodeOf(request.SenseArea);
    if (IsSenseTreatedAsSuccess(code)) {
      result = 1;
      break;
    }
    if (code == 0) code = static_cast<uint16_t>(status);
    if (code == kSenseBecomingReady) kernel_.Sleep(kBecomingReadyPauseMs);
    SetLastSense(code);
    result = 0;
    if (ReportHungCommand()) break;
  }

  if (!EventHeldByHungRequest(event)) kernel_.CloseEvent(event);
  --aspi_depth_;
  return result;
}

int ScsiTransport::AspiExecOnce(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  request.SRB_HaId = selected_host_adapter_;
  request.SRB_Target = selected_target_;
  const OsHandle event = request.SRB_PostProc;
  if (!kernel_.ResetEvent(event)) {
    message_box_.ShowMessageBox("Event Reset Failure !", kMbOk);
    return 0;
  }

  auto in_flight = std::make_unique<AspiInFlight>();
  in_flight->srb = request;
  uint8_t* const caller_buffer = request.SRB_BufPointer;
  if (caller_buffer != nullptr) {
    in_flight->data.assign(caller_buffer, caller_buffer + request.SRB_BufLen);
    in_flight->srb.SRB_BufPointer = in_flight->data.data();
  }
  in_flight->srb.SRB_Status = kSsPending;

  // The return value is not used; SRB_Status tells.
  aspi_.SendASPI32Command(&in_flight->srb);

  uint8_t status = LoadSrbStatus(in_flight->srb);
  if (status == kSsPending) {
    const WaitResult wait = kernel_.WaitForEvent(event, timeout_ms);
    if (wait == WaitResult::kTimeout) {
      if (!kernel_.SetEvent(event)) message_box_.ShowMessageBox("Event Set Failure !", kMbOk);
      AbortOrQuarantine(std::move(in_flight), request);
      return 0;
    }
    status = LoadSrbStatus(in_flight->srb);
    if (status == kSsPending) {
      // The wait failed while the layer still holds the request.
      AbortOrQuarantine(std::move(in_flight), request);
      return 0;
    }
  }

  CopyResults(in_flight->srb, in_flight->data, request);
  return status;
}

void ScsiTransport::AbortOrQuarantine(std::unique_ptr<AspiInFlight> in_flight,
                                      SRB_ExecSCSICmd& request) {
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = kScAbortSrb;
  abort.SRB_HaId = in_flight->srb.SRB_HaId;
  abort.SRB_ToAbort = &in_flight->srb;
  aspi_.SendASPI32Command(&abort);

  for (int poll = 0; poll < kAbortPollLimit && LoadSrbStatus(in_flight->srb) == kSsPending;
       ++poll) {
    kernel_.Sleep(kAbortPollMs);
  }

  if (LoadSrbStatus(in_flight->srb) == kSsPending) {
    command_hung_ = true;
    hung_requests_.push_back(std::move(in_flight));
    return;
  }
  // Finished late or aborted: the layer is done with the copy, which is freed
  // on return. The attempt still counts as timed out.
  CopyResults(in_flight->srb, in_flight->data, request);
}

bool ScsiTransport::EventHeldByHungRequest(OsHandle event) const {
  for (const auto& hung : hung_requests_) {
    if (hung->srb.SRB_PostProc == event) return true;
  }
  return false;
}

}  // namespace odflash
