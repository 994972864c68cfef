// An ASPI layer for native tests: adapters and devices backed by virtual
// drives, completion at once or later from another thread, requests that
// hang, and a log of every request it was handed.
#pragma once

#include <cstdint>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "scsi/aspi_port.h"
#include "scsi/request_block.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/virtual_drive.h"

namespace odflash::sim {

// The status this layer gives a request for an address with no device.
constexpr uint8_t kFakeAspiNoDevice = 0x82;

struct AspiDevice {
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t device_type = kDtypeCdrom;
  VirtualDrive* drive = nullptr;  // null: present, but execute requests fail
};

enum class AspiCompletion {
  kAtOnce,  // the request is finished before SendASPI32Command returns
  // Finished from another thread once the caller waits on SRB_PostProc (at
  // most 10 s of real time later), which it then signals.
  kLater,
};

// What happens to a request whose drive command hangs when it is aborted.
enum class AspiAbortBehaviour { kCompletesOnAbort, kNeverCompletes };

struct AspiLogEntry {
  uint8_t cmd = 0;
  uint8_t ha = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  uint8_t flags = 0;
  uint8_t cdb[16] = {};
  uint32_t buf_len = 0;
  const void* buffer = nullptr;     // SRB_BufPointer as handed over
  OsHandle post_proc = nullptr;     // SRB_PostProc as handed over
  const void* request = nullptr;    // the request's own address
  const void* to_abort = nullptr;   // SC_ABORT_SRB only
};

class FakeAspi : public AspiLibrary {
 public:
  explicit FakeAspi(FakeKernel& kernel);
  ~FakeAspi() override;  // waits for its completion threads
  FakeAspi(const FakeAspi&) = delete;
  FakeAspi& operator=(const FakeAspi&) = delete;

  // AspiLibrary
  bool Load() override;
  uint32_t GetASPI32SupportInfo() override;
  uint32_t SendASPI32Command(void* srb) override;

  // --- Set-up -------------------------------------------------------------
  // Not installed: Load fails. Default installed.
  void SetInstalled(bool installed);
  // One of the two entry points is missing: Load fails too.
  void SetMissingEntryPoint(bool missing);
  // GetASPI32SupportInfo: status in bits 8-15 (default kSsComp), adapters
  // in bits 0-7 (default 1).
  void SetSupportStatus(uint8_t status);
  void SetAdapterCount(uint8_t adapters);
  void FailHaInquiry(uint8_t adapter);
  void FailDeviceTypeQuery(uint8_t adapter, uint8_t target);
  void AddDevice(const AspiDevice& device);
  void SetCompletion(AspiCompletion completion);
  void SetAbortBehaviour(AspiAbortBehaviour behaviour);

  // Completes every hung request now, as a layer that answers very late:
  // fills its data buffer with `data_fill`, stores `status` and signals its
  // event. Returns how many there were.
  int CompleteHungRequests(uint8_t status = kSsComp, uint8_t data_fill = 0xEE);

  // --- Observations -------------------------------------------------------
  int load_calls() const { return load_calls_; }
  const std::vector<AspiLogEntry>& log() const { return log_; }
  // The execute requests of the log, in order.
  std::vector<AspiLogEntry> ExecLog() const;
  size_t hung_count() const { return hung_.size(); }

 private:
  uint32_t Execute(SRB_ExecSCSICmd& srb);
  uint32_t Abort(SRB_Abort& abort);
  void Finish(SRB_ExecSCSICmd& srb, uint8_t status);
  const AspiDevice* FindDevice(uint8_t adapter, uint8_t target, uint8_t lun) const;
  void JoinCompletions();

  FakeKernel& kernel_;
  bool installed_ = true;
  bool missing_entry_point_ = false;
  bool load_decided_ = false;
  bool load_result_ = false;
  int load_calls_ = 0;
  uint8_t support_status_ = kSsComp;
  uint8_t adapter_count_ = 1;
  std::set<uint8_t> failing_ha_inquiry_;
  std::set<std::pair<uint8_t, uint8_t>> failing_type_query_;
  std::vector<AspiDevice> devices_;
  AspiCompletion completion_ = AspiCompletion::kAtOnce;
  AspiAbortBehaviour abort_behaviour_ = AspiAbortBehaviour::kCompletesOnAbort;
  std::vector<AspiLogEntry> log_;
  std::vector<SRB_ExecSCSICmd*> hung_;
  std::vector<std::thread> completions_;
};

}  // namespace odflash::sim
