// What odflash shows while it works: a progress bar on a terminal, plain
// lines otherwise, one JSON event per line with --json. The update command
// reports facts (a chunk verified, a phase begun, a notice); each form draws
// them its own way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/environment.h"
#include "platform/kernel_port.h"

namespace odflash::cli {

struct TransferState {
  uint32_t bytes = 0;   // verified so far
  uint32_t total = 0;   // image size
  uint32_t chunk = 0;   // chunks verified so far
  uint32_t chunks = 0;  // chunks of the image
  int retries = 0;      // retries of the run ("recursive")
};

class ProgressOutput {
 public:
  virtual ~ProgressOutput() = default;
  // A phase begins: "identify", "transfer", "update-order", "programming",
  // "reidentify", "done". `text` says it in words.
  virtual void Phase(const std::string& phase, const std::string& text) = 0;
  virtual void Transfer(const TransferState& state) = 0;
  // Something the user must know now (a signal arrived and why the program
  // goes on, the inhibitor could not be taken, ...).
  virtual void Notice(const std::string& text) = 0;
  // The progress display is finished (the bar ends its line).
  virtual void Close() = 0;
};

enum class ProgressForm { kBar, kPlain, kJson };

// Rates and times left are measured on `kernel`'s clock.
std::unique_ptr<ProgressOutput> MakeProgressOutput(ProgressForm form, Console& console,
                                                   Kernel& kernel);

// The bar line itself, for a given state and elapsed time (also used by the
// tests): "[######....]  45%  transfer  236 KiB / 512 KiB  chunk 236/512
// retries 0  118.0 KiB/s  0:02 left".
std::string BarLine(const TransferState& state, uint64_t elapsed_ms, const std::string& phase);

}  // namespace odflash::cli
