// The USB mass-storage bulk-only transport as a device answers it: a 31-byte
// command block wrapper in, the data phase, a 13-byte status wrapper out.
// The commands go to one drive of the simulated pass-through host (the same
// description, faults, state files and trace as the other simulated host
// layers). The device itself answers REQUEST SENSE (the sense of its last
// failed command: the host asks for it after each failure) and TEST UNIT
// READY (no disc, 02/3A/00), which a drive's firmware answers and the
// virtual drive does not model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/passthrough_host/pass_through_host.h"

namespace odflash::sim {

constexpr uint32_t kCbwSignature = 0x43425355;  // "USBC", little-endian
constexpr uint32_t kCswSignature = 0x53425355;  // "USBS", little-endian
constexpr size_t kCbwLength = 31;
constexpr size_t kCswLength = 13;
constexpr uint8_t kCswPassed = 0;
constexpr uint8_t kCswFailed = 1;

struct CommandBlockWrapper {
  uint32_t tag = 0;
  uint32_t data_length = 0;  // the host's data phase, in either direction
  bool data_in = false;      // device to host
  uint8_t lun = 0;
  uint8_t cdb_length = 0;    // 1 to 16
  uint8_t cdb[16] = {};
};

// False when the bytes are not a valid wrapper (length, signature, command
// length); the device then waits for the next one.
bool ParseCbw(const uint8_t* bytes, size_t length, CommandBlockWrapper* cbw);
void WriteCsw(uint32_t tag, uint32_t residue, uint8_t status, uint8_t out[kCswLength]);

struct BotAnswer {
  // The whole data phase for an IN command (exactly the host's length: what
  // the command did not fill is zero, and the residue says how much was
  // meant), empty otherwise.
  std::vector<uint8_t> data_in;
  uint32_t residue = 0;
  uint8_t status = kCswPassed;
  // The drive never completes the command: no data and no status go back,
  // and the host's time-out and reset end it.
  bool hung = false;
};

class BulkOnlyDevice {
 public:
  // `drive` indexes the host's drives.
  BulkOnlyDevice(SimPassThroughHost& host, size_t drive) : host_(host), drive_(drive) {}

  // Runs one command; `data_out` is the data phase of an OUT command.
  BotAnswer Execute(const CommandBlockWrapper& cbw, std::vector<uint8_t> data_out);

 private:
  SimPassThroughHost& host_;
  size_t drive_;
  uint8_t sense_[18] = {};
  bool have_sense_ = false;
};

}  // namespace odflash::sim
