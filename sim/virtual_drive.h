// A virtual optical drive: its identity, the buffer that the vendor write and
// read commands address, the programming of that buffer by the update order,
// sense behaviour, fault injection, latency and a trace of every command.
// One model serves the native tests, the benchmarks, the simulated ASPI layer
// and the demo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace odflash::sim {

struct DriveIdentity {
  std::string vendor;    // INQUIRY bytes 8-15, space-padded to 8
  std::string product;   // INQUIRY bytes 16-31, space-padded to 16
  std::string revision;  // INQUIRY bytes 32-35, space-padded to 4
  std::string model;     // vendor block bytes 2-11, space-padded to 10
  std::string version;   // vendor block bytes 12-15, 4 characters
};

enum class DataDirection { kNone, kIn, kOut };

enum class CommandKind { kInquiry, kReadVendorInfo, kWriteBuffer, kReadBuffer, kUpdateOrder, kOther };

// How the drive ended one command.
struct CommandResult {
  uint8_t scsi_status = 0;  // 0 good, 2 check condition
  uint8_t sense_key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t transferred = 0;  // data bytes moved
  bool hung = false;         // the drive never completes this command
};

enum class FaultEffect {
  kCheckCondition,  // fail with sense key / ASC / ASCQ
  kNotReady,        // check condition 04/01
  kUnitAttention,   // check condition 29/00; the command is not executed
  kCorruptData,     // the command succeeds but one data byte comes back changed
  kHang,            // the command never completes
};

// A fault applies to the commands of one kind. It fires on the `first`-th
// such command (1-based, counted from when it was added) and on the
// `times - 1` that follow; times < 0 means for ever after. With `chunk_offset`
// >= 0 only commands addressing that buffer offset count.
struct Fault {
  CommandKind kind = CommandKind::kWriteBuffer;
  FaultEffect effect = FaultEffect::kCheckCondition;
  int first = 1;
  int times = 1;
  int64_t chunk_offset = -1;
  uint8_t sense_key = 0x04;
  uint8_t asc = 0x44;
  uint8_t ascq = 0x00;
};

struct TraceEntry {
  uint8_t cdb[12] = {};
  CommandKind kind = CommandKind::kOther;
  DataDirection direction = DataDirection::kNone;
  uint32_t length = 0;  // data length the host offered
  CommandResult result;
};

constexpr uint32_t kDriveBufferSize = 0x200000;  // 2 MiB: room for any image

class VirtualDrive {
 public:
  explicit VirtualDrive(DriveIdentity identity);

  // Runs one 12-byte command. `data` is the host's buffer of `length` bytes
  // (null for no data). Byte 1 of the vendor commands may be 0x6C (ASPI) or
  // 0x0C (pass-through); both are accepted.
  CommandResult Execute(const uint8_t* cdb, DataDirection direction, uint8_t* data, uint32_t length);

  static CommandKind Classify(const uint8_t* cdb);

  void AddFault(const Fault& fault);
  void ClearFaults();
  // Per-command latency; `delay` performs it (a real sleep in benchmarks and
  // the simulated layer, a fake clock in tests). Zero means none.
  void SetLatency(uint32_t microseconds, std::function<void(uint32_t)> delay);

  const DriveIdentity& identity() const { return identity_; }
  const std::vector<TraceEntry>& trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }

  // The buffer as the vendor commands left it.
  const std::vector<uint8_t>& buffer() const { return buffer_; }
  // What the last update order programmed (bytes 0 to the end of the
  // furthest write), and how often the drive was programmed.
  const std::vector<uint8_t>& programmed() const { return programmed_; }
  int program_count() const { return program_count_; }
  uint8_t last_update_mode() const { return last_update_mode_; }

 private:
  DriveIdentity identity_;
  std::vector<uint8_t> buffer_;
  uint32_t buffer_high_water_ = 0;
  std::vector<uint8_t> programmed_;
  int program_count_ = 0;
  uint8_t last_update_mode_ = 0;
  struct ActiveFault {
    Fault fault;
    int seen = 0;
  };
  std::vector<ActiveFault> faults_;
  uint32_t latency_us_ = 0;
  std::function<void(uint32_t)> delay_;
  std::vector<TraceEntry> trace_;
};

// The version text (up to 14 characters) an image carries in its version
// record: at 0xFFE0 when the vendor tag stands at 0xFFD0, else at 80.
std::string VersionTextOfImage(const std::vector<uint8_t>& image);

}  // namespace odflash::sim
