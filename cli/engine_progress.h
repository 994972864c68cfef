// The flash engine's status lines turned into transfer facts for the
// progress output: each line says which chunk was verified and how many
// retries the run has used; the transfer line and the finish line mark the
// update order and the drive's programming.
#pragma once

#include <string>

#include "cli/progress_output.h"
#include "flash/progress_sink.h"

namespace odflash::cli {

class EngineProgress : public ProgressSink {
 public:
  // With `rehearsal` the update order is withheld: nothing is programmed.
  EngineProgress(ProgressOutput& output, uint32_t image_size, uint32_t chunk_size,
                 bool rehearsal);

  void SetStatusText(const std::string& text) override;
  void SetBarPosition(int) override {}

  const TransferState& state() const { return state_; }

 private:
  ProgressOutput& output_;
  TransferState state_;
  bool rehearsal_;
};

}  // namespace odflash::cli
