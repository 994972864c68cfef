// The SG_IO back end: the common request block translated, for every
// attempt, into the kernel's SG_IO header, and the kernel's answer mapped
// onto the same rules the other back ends follow (five attempts, the sense
// codes taken as done, the 3000 ms pause for a drive becoming ready, the
// text of the last sense code).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "scsi/drive_commands.h"
#include "scsi/sense_messages.h"
#include "scsi/sense_rules.h"
#include "scsi/sg_io_transport_linux.h"
#include "scsi/srb_status.h"

namespace odflash {

namespace {

constexpr uint8_t kPeripheralTypeOptical = 0x05;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kDriverStatusMask = 0x0F;

// "In" for direction bits 0 or in, "out" only for out; no data phase when
// there is no buffer or nothing to move.
int DirectionOf(const SRB_ExecSCSICmd& request) {
  if (request.SRB_BufPointer == nullptr || request.SRB_BufLen == 0) return SG_DXFER_NONE;
  const uint8_t direction = request.SRB_Flags & static_cast<uint8_t>(~kSrbEventNotify);
  return direction == kSrbDirOut ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
}

const char* HostStatusName(uint8_t host) {
  switch (host) {
    case kSgHostNoConnect: return "no connection";
    case kSgHostBusBusy: return "bus busy";
    case kSgHostTimeOut: return "time-out";
    case kSgHostBadTarget: return "bad target";
    case kSgHostAbort: return "aborted";
    case kSgHostError: return "host adapter error";
    case kSgHostReset: return "bus reset";
    default: return "host adapter status";
  }
}

std::string CdbText(const uint8_t* cdb) {
  char text[3 * kCdbLen + 1] = {};
  for (size_t i = 0; i < kCdbLen; ++i) {
    std::snprintf(text + 3 * i, sizeof text - 3 * i, i + 1 < kCdbLen ? "%02X " : "%02X", cdb[i]);
  }
  return text;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Failures that another attempt cannot mend.
bool EndsAttempts(SgOutcome outcome) {
  return outcome == SgOutcome::kPermission || outcome == SgOutcome::kGone ||
         outcome == SgOutcome::kNotOpen;
}

}  // namespace

const char* SgOutcomeName(SgOutcome outcome) {
  switch (outcome) {
    case SgOutcome::kGood: return "good";
    case SgOutcome::kCheckCondition: return "check-condition";
    case SgOutcome::kScsiStatus: return "scsi-status";
    case SgOutcome::kHostError: return "host-error";
    case SgOutcome::kDriverError: return "driver-error";
    case SgOutcome::kShortTransfer: return "short-transfer";
    case SgOutcome::kTimeout: return "timeout";
    case SgOutcome::kPermission: return "permission";
    case SgOutcome::kBusy: return "busy";
    case SgOutcome::kGone: return "gone";
    case SgOutcome::kSystemError: return "system-error";
    case SgOutcome::kNotOpen: return "not-open";
  }
  return "unknown";
}

SgIoTransport::SgIoTransport(SgIoSystem& system, Kernel& kernel)
    : system_(system), kernel_(kernel) {}

SgIoTransport::~SgIoTransport() { Close(); }

std::vector<SgDeviceEntry> SgIoTransport::FindOpticalDrives() {
  std::vector<SgDeviceEntry> drives;
  for (SgDeviceEntry& entry : system_.ListDevices()) {
    if (entry.peripheral_type == kPeripheralTypeOptical) drives.push_back(std::move(entry));
  }
  return drives;
}

SgOpenResult SgIoTransport::Open(const std::string& path, bool exclusive, std::string* message) {
  Close();
  int error = 0;
  const int fd = system_.Open(path, exclusive, &error);
  if (fd >= 0) {
    fd_ = fd;
    path_ = path;
    return SgOpenResult::kOpened;
  }
  SgOpenResult result = SgOpenResult::kOtherError;
  std::string text;
  switch (error) {
    case EACCES:
    case EPERM:
      result = SgOpenResult::kPermission;
      text = Format("%s: permission denied; opening the drive needs read and write access to %s, "
                    "and its vendor commands need root or the CAP_SYS_RAWIO capability",
                    path.c_str(), path.c_str());
      break;
    case EBUSY:
      result = SgOpenResult::kBusy;
      text = exclusive ? Format("%s: the drive is busy: another program has it open; close that "
                                "program (or unmount the disc) and try again",
                                path.c_str())
                       : Format("%s: the drive is busy: another program holds it exclusively",
                                path.c_str());
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      result = SgOpenResult::kMissing;
      text = Format("%s: no such device", path.c_str());
      break;
    default:
      text = Format("%s: cannot open: %s", path.c_str(), std::strerror(error));
      break;
  }
  if (message != nullptr) *message = text;
  return result;
}

void SgIoTransport::Close() {
  if (fd_ >= 0) system_.Close(fd_);
  fd_ = -1;
  path_.clear();
}

int SgIoTransport::ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  request.SRB_Cmd = kScExecScsiCmd;
  request.SRB_SenseLen = kSenseLen;
  request.SRB_CDBLen = kCdbLen;
  if (depth_ >= kMaxCallDepth) return 0;
  ++depth_;

  int result = 0;
  for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
    const SgAttemptReport report = Attempt(request, timeout_ms);
    if (report.outcome == SgOutcome::kGood) {
      result = 1;
      break;
    }
    result = 0;
    last_failure_ = report;
    if (report.outcome == SgOutcome::kCheckCondition) {
      if (IsSenseTreatedAsSuccess(report.sense_code)) {
        result = 1;
        break;
      }
      if (report.sense_code == kSenseBecomingReady) kernel_.Sleep(kBecomingReadyPauseMs);
      const char* text = SenseCodeToText(report.sense_code);
      last_sense_message_ = text != nullptr ? text : "";
    }
    if (EndsAttempts(report.outcome)) break;
  }

  // A command that failed gave no answer, yet the kernel copies the
  // generic driver's reserved buffer back all the same (it may hold an
  // earlier command's data, with a residual count of 0): the caller's buffer
  // is cleared rather than read as the drive's answer.
  if (result == 0 && DirectionOf(request) == SG_DXFER_FROM_DEV) {
    std::memset(request.SRB_BufPointer, 0, request.SRB_BufLen);
  }

  --depth_;
  return result;
}

SgAttemptReport SgIoTransport::Attempt(const SRB_ExecSCSICmd& request, uint32_t timeout_ms) {
  SgAttemptReport report;
  uint8_t cdb[kCdbLen];
  std::memcpy(cdb, request.CDBByte, sizeof cdb);
  // The vendor commands go out as through the system pass-through: with the
  // logical unit bits of byte 1 clear (0x0C).
  if (cdb[0] == kVendorOpcode && cdb[1] == kVendorSignature) cdb[1] = kVendorSignaturePassThrough;

  if (fd_ < 0) {
    report.outcome = SgOutcome::kNotOpen;
    report.text = "no drive is open";
    return report;
  }

  // A fresh header and sense buffer for every attempt: nothing the kernel
  // wrote in an earlier attempt can be read as this attempt's answer.
  uint8_t sense[kSgSenseLength] = {};
  sg_io_hdr_t header;
  std::memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  header.dxfer_direction = DirectionOf(request);
  header.cmd_len = kCdbLen;
  header.mx_sb_len = sizeof sense;
  header.dxfer_len = header.dxfer_direction == SG_DXFER_NONE ? 0 : request.SRB_BufLen;
  header.dxferp = header.dxfer_direction == SG_DXFER_NONE ? nullptr : request.SRB_BufPointer;
  header.cmdp = cdb;
  header.sbp = sense;
  header.timeout = timeout_ms;

  const int error = system_.SgIo(fd_, &header);
  const char* device = path_.c_str();
  if (error != 0) {
    report.error = error;
    switch (error) {
      case EPERM:
      case EACCES:
        report.outcome = SgOutcome::kPermission;
        report.text = Format("%s: the kernel refused command %s: the drive's vendor commands need "
                             "root or the CAP_SYS_RAWIO capability",
                             device, CdbText(cdb).c_str());
        break;
      case EBUSY:
        report.outcome = SgOutcome::kBusy;
        report.text = Format("%s: the device is busy", device);
        break;
      case ENODEV:
      case ENXIO:
        report.outcome = SgOutcome::kGone;
        report.text = Format("%s: the drive is no longer there", device);
        break;
      default:
        report.outcome = SgOutcome::kSystemError;
        report.text = Format("%s: SG_IO failed: %s", device, std::strerror(error));
        break;
    }
    return report;
  }

  report.status = header.status;
  report.host_status = static_cast<uint8_t>(header.host_status);
  report.driver_status = static_cast<uint8_t>(header.driver_status);
  report.residual = header.resid;
  const uint8_t driver = report.driver_status & kDriverStatusMask;

  if (report.host_status == kSgHostTimeOut || driver == kSgDriverTimeout) {
    report.outcome = SgOutcome::kTimeout;
    report.text = Format("%s: command %s did not finish within %u ms", device,
                         CdbText(cdb).c_str(), timeout_ms);
  } else if (report.host_status != kSgHostOk) {
    report.outcome = SgOutcome::kHostError;
    report.text = Format("%s: command %s failed: %s (host status 0x%02X)", device,
                         CdbText(cdb).c_str(), HostStatusName(report.host_status),
                         report.host_status);
  } else if (header.status == kStatusCheckCondition) {
    report.outcome = SgOutcome::kCheckCondition;
    // Only sense that reaches the ASC and ASCQ bytes carries a code.
    if (header.sb_len_wr > kSenseAscqIndex) report.sense_code = SenseCodeOf(sense);
    const char* text = SenseCodeToText(report.sense_code);
    report.text = Format("%s: command %s: check condition, sense key %X, ASC/ASCQ %02X/%02X%s%s",
                         device, CdbText(cdb).c_str(), header.sb_len_wr > 2 ? sense[2] & 0x0F : 0,
                         report.sense_code >> 8, report.sense_code & 0xFF,
                         text != nullptr ? ": " : "", text != nullptr ? text : "");
  } else if (header.status != 0) {
    report.outcome = SgOutcome::kScsiStatus;
    report.text = Format("%s: command %s: SCSI status 0x%02X", device, CdbText(cdb).c_str(),
                         header.status);
  } else if (driver != kSgDriverOk && driver != kSgDriverSense) {
    report.outcome = SgOutcome::kDriverError;
    report.text = Format("%s: command %s failed: driver status 0x%02X", device,
                         CdbText(cdb).c_str(), report.driver_status);
  } else if (header.dxfer_len > 0 && header.resid != 0) {
    // A transfer that moved fewer bytes than asked is never a success.
    report.outcome = SgOutcome::kShortTransfer;
    // Worked out wide: a driver's residual count may be any int, negative
    // ones included, and must not overflow the difference.
    report.text = Format("%s: command %s moved %lld of %u bytes", device, CdbText(cdb).c_str(),
                         static_cast<long long>(header.dxfer_len) - header.resid,
                         header.dxfer_len);
  }
  return report;
}

}  // namespace odflash
