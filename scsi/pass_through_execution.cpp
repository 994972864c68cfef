// The pass-through back end: the request block is translated once per call
// into the system's direct pass-through record, which every attempt reuses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "scsi/drive_commands.h"
#include "scsi/scsi_transport.h"
#include "scsi/sense_rules.h"
#include "scsi/srb_status.h"

namespace odflash {

namespace {

constexpr uint16_t kPassThroughLength = 44;  // the record without the sense room
constexpr uint8_t kPassThroughSenseLength = 32;
constexpr uint32_t kPassThroughSenseOffset = 48;
constexpr size_t kSystemMessageChars = 80;

#if UINTPTR_MAX == 0xFFFFFFFFu
// The numbers the system reads must describe our own record.
static_assert(offsetof(PassThroughRecord, Align2) == kPassThroughLength, "record length");
static_assert(offsetof(PassThroughRecord, Sense) == kPassThroughSenseOffset, "sense offset");
static_assert(sizeof(PassThroughRecord::Sense) == kPassThroughSenseLength, "sense length");
#endif

// "In" for direction bits 0 or in, "out" only for out.
uint8_t DataInOf(uint8_t flags) {
  const uint8_t direction = flags & static_cast<uint8_t>(~kSrbEventNotify);
  return direction == kSrbDirOut ? kScsiIoctlDataOut : kScsiIoctlDataIn;
}

}  // namespace

int ScsiTransport::PassThroughExec(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  PassThroughRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(record.Cdb, request.CDBByte, sizeof record.Cdb);
  record.Length = kPassThroughLength;
  record.DataBuffer = request.SRB_BufPointer;
  record.SenseInfoOffset = kPassThroughSenseOffset;
  record.CdbLength = kCdbLen;
  record.DataIn = DataInOf(request.SRB_Flags);

  if (pass_through_depth_ >= kMaxCallDepth) return 0;
  ++pass_through_depth_;

  int result = 0;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    // A driver gives the record back rewritten: the transfer length as the
    // bytes it moved (0 after a check condition), the sense length as the
    // sense it returned. Every attempt goes out as the first one did, with
    // no status or sense left from the one before.
    record.DataTransferLength = request.SRB_BufLen;
    record.SenseInfoLength = kPassThroughSenseLength;
    record.ScsiStatus = kScsiStatusGood;
    std::memset(record.Sense, 0, sizeof record.Sense);

    const SendOutcome sent = PassThroughSend(record, timeout_ms);
    if (sent == SendOutcome::kGood) {
      result = 1;
      break;
    }
    result = 0;
    // A failed call says nothing about the command: the record holds no
    // status of its own, so there is nothing to decode. Any status but
    // check condition simply counts as a failed attempt too.
    if (sent == SendOutcome::kCallFailed) continue;
    if (record.ScsiStatus != kScsiStatusCheckCondition) continue;
    const uint16_t code = SenseCodeOf(record.Sense);
    if (IsSenseTreatedAsSuccess(code)) {
      result = 1;
      break;
    }
    if (code == kSenseBecomingReady) kernel_.Sleep(kBecomingReadyPauseMs);
    SetLastSense(code);
    if (ReportHungCommand()) break;
  }

  --pass_through_depth_;
  return result;
}

ScsiTransport::SendOutcome ScsiTransport::PassThroughSend(PassThroughRecord& record,
                                                          uint32_t timeout_ms) {
  // The vendor commands go out on this back end with 0x0C in byte 1.
  if (record.Cdb[0] == kVendorOpcode && record.Cdb[1] == kVendorSignature) {
    record.Cdb[1] = kVendorSignaturePassThrough;
  }
  record.TimeOutValue = timeout_ms / 1000;
  record.PathId = selected_path_id_;
  record.TargetId = selected_target_;
  record.Lun = selected_lun_;

  uint32_t returned = 0;
  if (!pass_through_port_.DeviceIoControl(selected_handle_, kIoctlScsiPassThroughDirect, &record,
                                          sizeof record, &returned)) {
    ShowSystemError();
    return SendOutcome::kCallFailed;
  }
  return record.ScsiStatus == kScsiStatusGood ? SendOutcome::kGood : SendOutcome::kCommandFailed;
}

void ScsiTransport::ShowSystemError() {
  const uint32_t error = pass_through_port_.GetLastError();
  std::string text;
  uint32_t error_of_format = 0;
  if (pass_through_port_.FormatSystemMessage(error, &text, &error_of_format) && !text.empty()) {
    // The system's text goes through an 80-character buffer.
    if (text.size() > kSystemMessageChars - 1) text.resize(kSystemMessageChars - 1);
  } else {
    char buffer[kSystemMessageChars];
    std::snprintf(buffer, sizeof buffer, "Format message failed.  Error: %d\n",
                  static_cast<int>(error_of_format));
    text = buffer;
  }
  // A driver time-out shows nothing; the retries go on silently.
  if (error != kErrorSemTimeout) message_box_.ShowMessageBox(text, kMbOk);
}

}  // namespace odflash
