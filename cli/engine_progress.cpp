/*
 * Turns the flash engine's status text into a running TransferState for the progress output.
 * Compare lines move the byte count, chunk number and retries forward; read and write lines only
 * report a changed retry count. Two fixed prefixes announce the update-order and programming
 * phases, the second only outside a rehearsal.
 */
#include "cli/engine_progress.h"

#include <cstdio>

namespace odflash::cli {

EngineProgress::EngineProgress(ProgressOutput& output, uint32_t image_size, uint32_t chunk_size,
                               bool rehearsal)
    : output_(output), rehearsal_(rehearsal) {
  state_.total = image_size;
  // Rounded up so a short last chunk still counts, e.g. 100000 bytes in 32768-byte chunks gives
  // (100000+32767)/32768 = 4; a chunk size of 0 gives 0 chunks instead of dividing by zero.
  state_.chunks = chunk_size == 0 ? 0 : (image_size + chunk_size - 1) / chunk_size;
}

void EngineProgress::SetStatusText(const std::string& text) {
  unsigned offset = 0;
  unsigned length = 0;
  int retries = 0;
  // One compare line per verified chunk: offset plus length is how far the transfer has got, e.g.
  // offset 0x8000 length 0x8000 gives 65536 bytes.
  if (std::sscanf(text.c_str(), "Compare data at Offset 0X%X length 0x%X, recursive %d", &offset,
                  &length, &retries) == 3) {
    state_.bytes = offset + length;
    state_.chunk += 1;
    state_.retries = retries;
    output_.Transfer(state_);
  } else if (std::sscanf(text.c_str(), "Read data from bufer, Offset = 0x%X, recursive = %d",
                         &offset, &retries) == 2 ||
             std::sscanf(text.c_str(), "Write data to bufer, Offset: 0x%X, recursive = %d",
                         &offset, &retries) == 2) {
    // Redrawn only when the count changes, so repeated lines at the same retry count draw nothing.
    if (retries != state_.retries) {
      state_.retries = retries;
      output_.Transfer(state_);
    }
  } else if (text.rfind("Transfer data is completely", 0) == 0) {
    output_.Phase("update-order",
                  rehearsal_ ? "Every chunk written, read back and compared equal; the update "
                               "order is not sent (--no-commit)."
                             : "Every chunk written, read back and compared equal; sending the "
                               "update order.");
  } else if (!rehearsal_ && text.rfind("Finish update", 0) == 0) {
    output_.Phase("programming",
                  "The drive accepted the update order and is programming its firmware; "
                  "waiting 10 seconds.");
  }
}

}  // namespace odflash::cli
