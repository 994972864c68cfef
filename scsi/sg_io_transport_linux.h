// The SG_IO back end: one SCSI command, in the common request block, run on
// the open SCSI generic device with the same attempts, sense rules and texts
// as the other back ends. Each attempt maps the kernel's outcome (status,
// host and driver status, sense, residual count, ioctl error) onto success
// or a failed attempt; the last failure is kept, in words, for the caller's
// message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel_port.h"
#include "scsi/scsi_transport.h"
#include "scsi/sg_io_port_linux.h"

namespace odflash {

// What one attempt ended with.
enum class SgOutcome {
  kGood,
  kCheckCondition,  // status 2 with its sense
  kScsiStatus,      // any other SCSI status (busy, reservation conflict, ...)
  kHostError,       // host status other than 0 (bus reset, no connect, ...)
  kDriverError,     // driver status other than 0 or "sense follows"
  kShortTransfer,   // the residual count says fewer bytes moved than asked
  kTimeout,         // the command did not finish within its time-out
  kPermission,      // EPERM/EACCES: vendor commands need root or CAP_SYS_RAWIO
  kBusy,            // EBUSY
  kGone,            // ENODEV/ENXIO: the device left the bus
  kSystemError,     // any other ioctl error
  kNotOpen,         // no device is open
};

const char* SgOutcomeName(SgOutcome outcome);

struct SgAttemptReport {
  SgOutcome outcome = SgOutcome::kGood;
  int error = 0;  // errno of a failed ioctl
  uint8_t status = 0;
  uint8_t host_status = 0;
  uint8_t driver_status = 0;
  int residual = 0;
  uint16_t sense_code = 0;  // ASC high, ASCQ low (check condition)
  std::string text;         // one line, names the device
};

// Why an open failed.
enum class SgOpenResult { kOpened, kPermission, kBusy, kMissing, kOtherError };

class SgIoTransport : public CommandExecutor {
 public:
  SgIoTransport(SgIoSystem& system, Kernel& kernel);
  ~SgIoTransport() override;
  SgIoTransport(const SgIoTransport&) = delete;
  SgIoTransport& operator=(const SgIoTransport&) = delete;

  // The optical drives (peripheral type 5) present now.
  std::vector<SgDeviceEntry> FindOpticalDrives();

  // Opens `path` (closing any device open before). `exclusive` keeps every
  // other program away from the drive while it is open. *message says why
  // an open failed, naming the device.
  SgOpenResult Open(const std::string& path, bool exclusive, std::string* message);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& device_path() const { return path_; }

  // Five attempts; 28/00, 29/00 and 3A/13 count as done; 04/01 pauses
  // 3000 ms before the next attempt. A failure that another attempt cannot
  // mend (no permission, the device gone) ends the attempts at once.
  int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) override;

  const std::string& LastSenseMessage() const { return last_sense_message_; }
  // The last attempt that failed (kGood when none has failed yet).
  const SgAttemptReport& last_failure() const { return last_failure_; }
  void ClearLastFailure() { last_failure_ = SgAttemptReport{}; }

 private:
  SgAttemptReport Attempt(const SRB_ExecSCSICmd& request, uint32_t timeout_ms);

  SgIoSystem& system_;
  Kernel& kernel_;
  int fd_ = -1;
  std::string path_;
  int depth_ = 0;
  std::string last_sense_message_;
  SgAttemptReport last_failure_;
};

// Host and driver status values of the Linux SCSI layer that the back end
// names (the low four bits of the driver status).
constexpr uint8_t kSgHostOk = 0x00;
constexpr uint8_t kSgHostNoConnect = 0x01;
constexpr uint8_t kSgHostBusBusy = 0x02;
constexpr uint8_t kSgHostTimeOut = 0x03;
constexpr uint8_t kSgHostBadTarget = 0x04;
constexpr uint8_t kSgHostAbort = 0x05;
constexpr uint8_t kSgHostError = 0x07;
constexpr uint8_t kSgHostReset = 0x08;
constexpr uint8_t kSgDriverOk = 0x00;
constexpr uint8_t kSgDriverTimeout = 0x06;
constexpr uint8_t kSgDriverSense = 0x08;

// Sense buffer the back end hands the kernel for each attempt.
constexpr uint8_t kSgSenseLength = 32;

}  // namespace odflash
