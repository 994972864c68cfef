// A small model of one update, written from the documented behaviour and not
// from the engine's code, that the campaign compares the real stack with.
//
// Two parts:
//   - LayerModel: what the command layer and the virtual drive make of one
//     injected fault: for each command the engine issues, how many commands
//     reach the drive, whether the engine sees success or failure, and what
//     happened to the data;
//   - RunEngineModel: the engine's documented order of steps over those
//     outcomes: status lines, bar positions, retries, the result, whether
//     the update order goes out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace odflash::flashtest {

enum class Op { kWrite, kRead, kUpdate };

// What the engine's call of a command amounted to.
enum class CallEffect {
  kOk,        // done as asked
  kFail,      // the command layer reported failure
  kNoEffect,  // reported success, but the drive did nothing (unit attention)
  kCorrupt,   // reported success, one data byte changed (stored or returned)
};

struct ModelCall {
  Op op;
  int chunk;  // -1 for the update order
};

struct ModelOutcome {
  uint8_t result = 0;
  std::vector<std::string> status;  // with a progress sink
  std::vector<int> bars;
  std::vector<ModelCall> calls;  // engine-level calls, in order
  int retries = 0;               // the counter at the end
  int chunks_verified = 0;       // chunks that compared equal
  bool update_sent = false;
  bool update_accepted = false;  // the update order took effect at the drive
  bool waited = false;           // the 10-second wait happened
};

// Where the bar stands, worked out by hand for one image size and range
// (not computed with the engine's arithmetic): before each chunk's share is
// added, after the update order, and at the end.
struct BarPlan {
  std::vector<int> before_chunk;
  int after_update = 0;
  int full = 0;
};

// Runs the documented algorithm over an image of `image_size` bytes (all
// chunks distinct and none all zero). `call` gives the effect of each call.
// The status lines are formatted from the documented texts.
ModelOutcome RunEngineModel(uint32_t image_size, const BarPlan& bars,
                            const std::function<CallEffect(const ModelCall&)>& call);

// The injected fault, as the virtual drive is told it.
enum class FaultKind { kCheckCondition, kNotReady, kUnitAttention, kCorrupt, kHang };

struct LayerModel {
  Op op = Op::kWrite;
  int chunk = -1;  // the chunk addressed (ignored for the update order)
  FaultKind kind = FaultKind::kCheckCondition;
  int times = 0;  // drive commands on which it fires; < 0: all
  // How many attempts one failing call makes before the layer gives up with
  // this kind of failure (5, or 1 when the layer stops at once).
  int attempts_per_failed_call = 5;

  // Filled while the model runs.
  int seen = 0;                 // drive commands of the target so far
  int drive_commands = 0;       // all drive commands
  int not_ready_pauses = 0;     // 3-second pauses of the layer
  int hung_attempts = 0;        // attempts that never completed
  std::vector<ModelCall> drive_trace;  // one entry per drive command

  CallEffect Call(const ModelCall& call);
};

}  // namespace odflash::flashtest
