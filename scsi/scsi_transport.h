// The device layer: the choice of back end, the device table of four, the
// current selection, and the execution of one SCSI command with its retries
// and sense handling. One object holds the process-wide state; the program
// has one instance, tests build their own over fake ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel_port.h"
#include "platform/message_box_port.h"
#include "scsi/aspi_port.h"
#include "scsi/passthrough_port.h"
#include "scsi/request_block.h"

namespace odflash {

constexpr int kMaxDevices = 4;
constexpr int kMaxCallDepth = 6;
constexpr int kCommandAttempts = 5;

// The system's "semaphore time-out" error: a pass-through command the driver
// gave up on. It draws no message box.
constexpr uint32_t kErrorSemTimeout = 121;

struct DeviceRecord {
  OsHandle handle = nullptr;  // pass-through: the open device
  uint8_t path_id = 0;        // pass-through: always 0
  uint8_t lun = 0;            // pass-through: always 0
  uint8_t host_adapter = 0;   // ASPI
  uint8_t target = 0;         // ASPI target id; 0 on pass-through
};

// What the command builders need: one command, run on the selected device.
class CommandExecutor {
 public:
  virtual ~CommandExecutor() = default;
  // Returns 1 on success, 0 on failure.
  virtual int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) = 0;
};

class ScsiTransport : public CommandExecutor {
 public:
  ScsiTransport(Kernel& kernel, AspiLibrary& aspi, PassThroughPort& pass_through,
                MessageBoxPort& message_box);

  // Chooses the back end by platform, discovers the CD-ROM devices and
  // returns their number (0 to 4).
  int InitScsiTransport();
  int FindAspiDevices();
  int FindPassThroughDevices();
  // 1 and a new selection when `index` names a found device, else 0.
  int SelectDevice(uint8_t index);

  int ExecScsiCommand(SRB_ExecSCSICmd& request, uint32_t timeout_ms) override;

  bool pass_through() const { return pass_through_; }
  int device_count() const { return device_count_; }
  uint32_t interface_count() const { return interface_count_; }
  const DeviceRecord& device(int index) const { return devices_[index]; }
  int selected_index() const { return selected_index_; }
  const std::string& LastSenseMessage() const { return last_sense_message_; }
  bool CommandHung() const { return command_hung_; }
  // ASPI requests that never completed, not even on abort. Their memory is
  // kept for the life of the transport (see aspi_execution.cpp).
  size_t hung_request_count() const { return hung_requests_.size(); }

 private:
  // An ASPI execute request while the layer holds it: a heap copy of the
  // caller's request and a bounce buffer for its data, so that the layer
  // never points into memory the caller may free or reuse.
  struct AspiInFlight {
    SRB_ExecSCSICmd srb;
    std::vector<uint8_t> data;
  };

  // One attempt on each back end; see aspi_execution.cpp and
  // pass_through_execution.cpp.
  int AspiExecOnce(SRB_ExecSCSICmd& request, uint32_t timeout_ms);
  void AbortOrQuarantine(std::unique_ptr<AspiInFlight> in_flight, SRB_ExecSCSICmd& request);
  bool EventHeldByHungRequest(OsHandle event) const;
  int PassThroughExec(SRB_ExecSCSICmd& request, uint32_t timeout_ms);
  // One pass-through attempt: the command succeeded, the call went through
  // but the command failed (the record holds its status), or the call
  // itself failed.
  enum class SendOutcome { kGood, kCommandFailed, kCallFailed };
  SendOutcome PassThroughSend(PassThroughRecord& record, uint32_t timeout_ms);
  void ShowSystemError();

  // Shared by both retry loops.
  void SetLastSense(uint16_t code);
  bool ReportHungCommand();

  Kernel& kernel_;
  AspiLibrary& aspi_;
  PassThroughPort& pass_through_port_;
  MessageBoxPort& message_box_;

  bool pass_through_ = false;
  bool aspi_loaded_ = false;
  uint8_t device_count_ = 0;
  uint32_t interface_count_ = 0;
  DeviceRecord devices_[kMaxDevices];

  int selected_index_ = 0;
  uint8_t selected_host_adapter_ = 0;
  uint8_t selected_target_ = 0;
  uint8_t selected_path_id_ = 0;
  uint8_t selected_lun_ = 0;
  OsHandle selected_handle_ = nullptr;

  int aspi_depth_ = 0;
  int pass_through_depth_ = 0;
  std::string last_sense_message_;
  bool command_hung_ = false;
  std::vector<std::unique_ptr<AspiInFlight>> hung_requests_;
};

}  // namespace odflash
