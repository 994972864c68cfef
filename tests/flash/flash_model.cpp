/*
 * Works out, independently of the engine, the expected course of one image transfer: 1024-byte
 * chunks, each written and then read back, with one retry counter shared by the whole run, then
 * the update order. RunEngineModel asks its callback for the effect of each call and records the
 * calls, status lines, bar positions and result code. LayerModel::Call is such a callback: it
 * turns one engine call into one or more drive commands according to a single injected fault, and
 * counts pauses and hangs along the way.
 */
#include "tests/flash/flash_model.h"

#include <cstdio>

namespace odflash::flashtest {

namespace {

constexpr uint32_t kChunk = 1024;
// The counter is never reset between chunks, so six retries are allowed across the whole run; the
// seventh failure ends it with the counter at 7.
constexpr int kRetriesPerRun = 6;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[200];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

ModelOutcome RunEngineModel(uint32_t image_size, const BarPlan& bars,
                            const std::function<CallEffect(const ModelCall&)>& call) {
  ModelOutcome out;
  // Rounds up; for example, 7184 bytes gives (7184 + 1023) / 1024 = 8 chunks, the last of them
  // 0x10 bytes.
  const int chunks = static_cast<int>((image_size + kChunk - 1) / kChunk);

  // What the drive holds for each chunk: nothing yet, the right bytes, or
  // changed bytes.
  enum class Held { kNothing, kRight, kChanged };
  std::vector<Held> held(chunks, Held::kNothing);
  // What the engine's read-back buffer holds: the bytes of which chunk, and
  // whether they are right. Nothing has been read at first (zeros).
  int read_back_chunk = -1;
  bool read_back_right = false;

  for (int c = 0; c < chunks; ++c) {
    const unsigned offset = static_cast<unsigned>(c) * kChunk;
    const unsigned length = c + 1 < chunks ? kChunk : image_size - offset;
    if (length % 4 != 0) {
      out.result = 5;  // never sent, never retried
      return out;
    }
    // Logged once per chunk with the counter as it stood on entry; the read line below is logged
    // on every attempt.
    out.status.push_back(
        Format("Write data to bufer, Offset: 0x%08X, recursive = %d ", offset, out.retries));

    for (;;) {
      uint8_t failure = 0;
      out.calls.push_back({Op::kWrite, c});
      const CallEffect write = call(out.calls.back());
      if (write == CallEffect::kFail) {
        // Stage codes: 2 means the write failed, 3 the read failed, and 1 the read-back did not
        // match; the last one becomes the result once retries run out.
        failure = 2;
      } else {
        if (write == CallEffect::kOk) held[c] = Held::kRight;
        if (write == CallEffect::kCorrupt) held[c] = Held::kChanged;
        out.status.push_back(
            Format("Read data from bufer, Offset = 0x%08X, recursive = %d", offset, out.retries));
        out.calls.push_back({Op::kRead, c});
        const CallEffect read = call(out.calls.back());
        if (read == CallEffect::kFail) {
          failure = 3;
        } else {
          // A kNoEffect read keeps the buffer from an earlier read, so it passes only if that
          // earlier read already held this chunk correctly.
          if (read != CallEffect::kNoEffect) {
            read_back_chunk = c;
            read_back_right = held[c] == Held::kRight && read == CallEffect::kOk;
          }
          if (!(read_back_chunk == c && read_back_right)) failure = 1;
        }
      }
      if (failure == 0) break;
      // Post-increment: the run ends on the failure that finds six retries already counted.
      const int before = out.retries++;
      if (before >= kRetriesPerRun) {
        out.result = failure;
        return out;
      }
    }
    out.status.push_back(
        Format("Compare data at Offset 0X%08X length 0x%X, recursive %d", offset, length, out.retries));
    // The bar shows the value before this chunk's share is added; at() throws if the plan lists
    // fewer positions than there are chunks.
    out.bars.push_back(bars.before_chunk.at(static_cast<size_t>(c)));
    ++out.chunks_verified;
  }

  out.status.push_back(
      Format("Transfer data is completely, recursive = %d, Begin to update firmware ...", out.retries));
  out.calls.push_back({Op::kUpdate, -1});
  out.update_sent = true;
  const CallEffect update = call(out.calls.back());
  if (update == CallEffect::kFail) {
    out.result = 4;
    return out;
  }
  // A kNoEffect reply still ends with result 0 and the wait, but the drive never took the update.
  out.update_accepted = update == CallEffect::kOk;
  out.bars.push_back(bars.after_update);
  out.status.push_back("Finish update, Please wait.");
  out.waited = true;
  out.bars.push_back(bars.full);
  out.result = 0;
  return out;
}

CallEffect LayerModel::Call(const ModelCall& call) {
  const bool target = call.op == op && (op == Op::kUpdate || call.chunk == chunk);
  // Each pass is one drive command, modelling the layer's own attempts; a command that is not the
  // target completes on its first attempt.
  for (int attempt = 1;; ++attempt) {
    ++drive_commands;
    drive_trace.push_back(call);
    if (!target) return CallEffect::kOk;
    ++seen;
    // times counts drive commands, not engine calls: with times = 2 and 5 attempts, attempts 1 and
    // 2 fail and attempt 3 succeeds, so the layer absorbs the fault.
    const bool fires = times < 0 || seen <= times;
    if (!fires) return CallEffect::kOk;
    switch (kind) {
      case FaultKind::kUnitAttention:
        return CallEffect::kNoEffect;  // 29/00 counts as success at once
      case FaultKind::kCorrupt:
        return CallEffect::kCorrupt;
      case FaultKind::kNotReady:
        ++not_ready_pauses;
        break;
      case FaultKind::kHang:
        ++hung_attempts;
        break;
      case FaultKind::kCheckCondition:
        break;
    }
    // With attempts_per_failed_call = 1, a hang or other failing kind gives kFail after a single
    // command.
    if (attempt >= attempts_per_failed_call) return CallEffect::kFail;
  }
}

}  // namespace odflash::flashtest
