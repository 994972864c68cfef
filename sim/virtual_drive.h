// A virtual optical drive: its identity, the buffer that the vendor write and
// read commands address, the programming of that buffer by the update order,
// sense behaviour, fault injection, latency and a trace of every command.
// One model serves the native tests, the benchmarks, the simulated ASPI layer
// and the demo.
#pragma once

#include <array>
#include <cstddef>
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
  uint8_t device_type = 5;  // INQUIRY byte 0: 5 CD-ROM, anything else is skipped by discovery
};

// Fixed widths of the identity fields. The strings are raw bytes (a test may
// give NUL bytes); shorter ones are padded with spaces, longer ones cut.
constexpr size_t kVendorWidth = 8;
constexpr size_t kProductWidth = 16;
constexpr size_t kRevisionWidth = 4;
constexpr size_t kModelWidth = 10;
constexpr size_t kVersionWidth = 4;

// The identity with every field brought to its fixed width.
DriveIdentity PaddedIdentity(DriveIdentity identity);

constexpr uint32_t kInquiryDataLength = 96;  // standard data the drive offers
constexpr uint32_t kVendorInfoLength = 16;

// Sense values the drive reports (sense key, ASC, ASCQ).
constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;
constexpr uint8_t kAscInvalidOpcode = 0x20;       // 05/20/00 unknown command
constexpr uint8_t kAscOutOfRange = 0x21;          // 05/21/00 beyond the buffer
constexpr uint8_t kAscInvalidField = 0x24;        // 05/24/00 bad field or data direction
constexpr uint8_t kAscSequenceError = 0x2C;       // 05/2C/00 update order with nothing written
constexpr uint8_t kAscNotReady = 0x04;            // 02/04/01 becoming ready
constexpr uint8_t kAscqBecomingReady = 0x01;
constexpr uint8_t kAscPowerOnReset = 0x29;        // 06/29/00
constexpr uint8_t kScsiStatusGood = 0x00;
constexpr uint8_t kScsiStatusCheckCondition = 0x02;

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
// >= 0 only commands addressing that buffer offset count (write, read and the
// update order, by CDB bytes 3-5; INQUIRY and the vendor block never do).
// A `first` below 1 counts as 1.
// Several faults may fire on one command: a hang outranks everything, then
// the refusal (check, not ready, unit attention) of the fault added first;
// corruption applies only when the command runs. Corruption inverts one byte,
// placed by `corrupt_place`: kFirst is the first byte the host examines
// (INQUIRY byte 8, vendor block byte 2, byte 0 of a chunk read back or
// stored, byte 0 of a programmed image), kLast the last byte of that data,
// kAt the byte `corrupt_byte` of it (the last one when the data is shorter).
// Corrupt faults firing together on different bytes change each byte once.
enum class CorruptPlace { kFirst, kLast, kAt };

struct Fault {
  CommandKind kind = CommandKind::kWriteBuffer;
  FaultEffect effect = FaultEffect::kCheckCondition;
  int first = 1;
  int times = 1;
  int64_t chunk_offset = -1;
  CorruptPlace corrupt_place = CorruptPlace::kFirst;
  uint32_t corrupt_byte = 0;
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

// What programming leaves in a drive, kept across processes by the simulated
// ASPI layer (sim/drive_state.h): the identity the drive now reports and the
// image it holds.
struct FirmwareState {
  DriveIdentity identity;
  std::vector<uint8_t> programmed;
  int program_count = 0;
  uint8_t last_update_mode = 0;
};

class VirtualDrive {
 public:
  // The identity is padded to the fixed field widths (PaddedIdentity).
  explicit VirtualDrive(DriveIdentity identity);

  // Runs one 12-byte command. `data` is the host's buffer of `length` bytes
  // (null for no data). Byte 1 of the vendor commands may be 0x6C (ASPI) or
  // 0x0C (pass-through); both are accepted.
  // A direction that does not fit the command, or a data command without a
  // buffer, or a buffer command offering fewer bytes than its length field,
  // is refused with 05/24/00 before anything else (a host-side bug; such a
  // command does not count for the faults). Then the faults of the command's
  // kind count it and may fire; then the command runs.
  CommandResult Execute(const uint8_t* cdb, DataDirection direction, uint8_t* data, uint32_t length);

  // The kind by operation code and sub-command (byte 1 is not examined).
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
  // End of the furthest write since the last programming.
  uint32_t buffer_high_water() const { return buffer_high_water_; }

  // The programmed state, and its restoration in a later process.
  FirmwareState firmware_state() const;
  void RestoreFirmwareState(const FirmwareState& state);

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

  CommandResult Run(CommandKind kind, const uint8_t* cdb, DataDirection direction, uint8_t* data,
                    uint32_t length);
  struct FaultOutcome {
    const Fault* stop = nullptr;  // check condition, not ready, unit attention or hang
    std::vector<const Fault*> corruptions;
  };
  // Inverts the bytes that the firing corrupt faults place in `data`;
  // `first_index` is where kFirst lands for this kind of data.
  static void Corrupt(const std::vector<const Fault*>& corruptions, uint8_t* data, uint32_t length,
                      uint32_t first_index);
  FaultOutcome CountFaults(CommandKind kind, const uint8_t* cdb);
  CommandResult Inquiry(const uint8_t* cdb, uint8_t* data, uint32_t length) const;
  CommandResult ReadVendorInfo(const uint8_t* cdb, uint8_t* data, uint32_t length) const;
  CommandResult WriteBuffer(const uint8_t* cdb, const uint8_t* data);
  CommandResult ReadBuffer(const uint8_t* cdb, uint8_t* data) const;
  CommandResult UpdateOrder(const uint8_t* cdb);
};

// The version text (up to 14 characters) an image carries in its version
// record: at 0xFFE0 when the vendor tag stands at 0xFFD0, else at 80.
std::string VersionTextOfImage(const std::vector<uint8_t>& image);

// The 16-byte version record itself (bytes beyond the image's end read as 0).
// Bytes 2-11 are the model and 12-15 the version a programmed drive reports.
std::array<uint8_t, 16> VersionRecordOfImage(const std::vector<uint8_t>& image);

}  // namespace odflash::sim
