/*
 * Implements the three ProgressOutput forms and the shared bar line. Each form stamps the kernel
 * clock when the "transfer" phase begins and measures elapsed time from that stamp for the rate
 * and time left. BarOutput rewrites one terminal line in place, PlainOutput prints a line per
 * tenth of the image, and JsonOutput emits every report as an event object.
 */
#include "cli/progress_output.h"

#include <cstdio>

#include "cli/json_text.h"

namespace odflash::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr uint32_t kPlainStepPercent = 10;

uint32_t Percent(const TransferState& s) {
  // The product is taken in 64 bits because bytes * 100 overflows 32 bits once bytes exceeds
  // 42,949,672. For example, 262144 of 524288 gives 50, and a zero total gives 0 instead of
  // dividing by zero.
  return s.total == 0 ? 0 : static_cast<uint32_t>(uint64_t{s.bytes} * 100 / s.total);
}

std::string Kib(uint32_t bytes) {
  char text[32];
  // The value rounds down, so 1500 bytes show as "1 KiB".
  std::snprintf(text, sizeof text, "%u KiB", bytes / 1024);
  return text;
}

// Rate in KiB/s and seconds left, from what was moved in `elapsed_ms`.
std::string RateAndLeft(const TransferState& s, uint64_t elapsed_ms) {
  // With no elapsed time or no bytes yet there is no rate, which also keeps both divisions away
  // from zero.
  if (elapsed_ms == 0 || s.bytes == 0) return "";
  const double rate = s.bytes / 1024.0 / (elapsed_ms / 1000.0);
  // For example, 241664 bytes in 2000 ms is 118.0 KiB/s; with a total of 524288, the 276 KiB left
  // take 2.34 s, rounded to "0:02 left".
  const double left_s = (s.total - s.bytes) / 1024.0 / rate;
  const unsigned left = static_cast<unsigned>(left_s + 0.5);
  char text[64];
  std::snprintf(text, sizeof text, "  %.1f KiB/s  %u:%02u left", rate, left / 60, left % 60);
  return text;
}

class BarOutput : public ProgressOutput {
 public:
  BarOutput(Console& console, Kernel& kernel) : console_(console), kernel_(kernel) {}
  void Phase(const std::string& phase, const std::string& text) override {
    EndLine();
    phase_ = phase;
    if (phase == "transfer") started_ms_ = kernel_.NowMs();
    console_.Out(text + "\n");
  }
  void Transfer(const TransferState& state) override {
    // "\r" returns to column 0 and "ESC[K" clears leftovers, so each report overwrites the bar. No
    // newline is written, so open_line_ records that the line must be ended before any other text.
    console_.Out("\r" + BarLine(state, kernel_.NowMs() - started_ms_, phase_) + "\x1b[K");
    open_line_ = true;
  }
  void Notice(const std::string& text) override {
    EndLine();
    console_.Out(text + "\n");
  }
  void Close() override { EndLine(); }

 private:
  void EndLine() {
    if (open_line_) console_.Out("\n");
    open_line_ = false;
  }
  Console& console_;
  Kernel& kernel_;
  std::string phase_;
  uint64_t started_ms_ = 0;
  bool open_line_ = false;
};

class PlainOutput : public ProgressOutput {
 public:
  PlainOutput(Console& console, Kernel& kernel) : console_(console), kernel_(kernel) {}
  void Phase(const std::string& phase, const std::string& text) override {
    if (phase == "transfer") {
      started_ms_ = kernel_.NowMs();
      next_percent_ = kPlainStepPercent;
    }
    console_.Out(text + "\n");
  }
  void Transfer(const TransferState& state) override {
    // One line every tenth of the image, and one for the last chunk.
    const uint32_t percent = Percent(state);
    // Reports below the next step are dropped unless the image is complete. The loop then skips
    // every step already passed: at 37% with the next step at 10, the following line waits for
    // 40%.
    if (percent < next_percent_ && state.bytes < state.total) return;
    while (next_percent_ <= percent) next_percent_ += kPlainStepPercent;
    char text[160];
    std::snprintf(text, sizeof text, "transfer: %u of %u bytes (%u%%), chunk %u/%u, retries %d",
                  state.bytes, state.total, percent, state.chunk, state.chunks, state.retries);
    console_.Out(text + RateAndLeft(state, kernel_.NowMs() - started_ms_) + "\n");
  }
  void Notice(const std::string& text) override { console_.Out(text + "\n"); }
  void Close() override {}

 private:
  Console& console_;
  Kernel& kernel_;
  uint64_t started_ms_ = 0;
  uint32_t next_percent_ = kPlainStepPercent;
};

class JsonOutput : public ProgressOutput {
 public:
  JsonOutput(Console& console, Kernel& kernel) : console_(console), kernel_(kernel) {}
  void Phase(const std::string& phase, const std::string& text) override {
    if (phase == "transfer") started_ms_ = kernel_.NowMs();
    // elapsed_ms in progress events is measured from this stamp.
    Emit({{"event", "phase"}, {"phase", phase}, {"text", text}});
  }
  void Transfer(const TransferState& s) override {
    Emit({{"event", "progress"},
          {"phase", "transfer"},
          {"bytes", s.bytes},
          {"total", s.total},
          {"chunk", s.chunk},
          {"chunks", s.chunks},
          {"retries", s.retries},
          {"elapsed_ms", kernel_.NowMs() - started_ms_}});
  }
  void Notice(const std::string& text) override { Emit({{"event", "notice"}, {"text", text}}); }
  void Close() override {}

 private:
  void Emit(const nlohmann::json& event) { console_.Out(JsonText(event) + "\n"); }
  Console& console_;
  Kernel& kernel_;
  uint64_t started_ms_ = 0;
};

}  // namespace

std::string BarLine(const TransferState& state, uint64_t elapsed_ms, const std::string& phase) {
  const uint32_t percent = Percent(state);
  // With 30 cells, 45% fills 45*30/100 = 13 cells with '#' and leaves 17 as '.'.
  const int filled = static_cast<int>(percent * kBarWidth / 100);
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
  char text[160];
  std::snprintf(text, sizeof text, "%s %3u%%  %s  %s / %s  chunk %u/%u  retries %d", bar.c_str(),
                percent, phase.c_str(), Kib(state.bytes).c_str(), Kib(state.total).c_str(),
                state.chunk, state.chunks, state.retries);
  return text + RateAndLeft(state, elapsed_ms);
}

std::unique_ptr<ProgressOutput> MakeProgressOutput(ProgressForm form, Console& console,
                                                   Kernel& kernel) {
  switch (form) {
    case ProgressForm::kBar: return std::make_unique<BarOutput>(console, kernel);
    case ProgressForm::kPlain: return std::make_unique<PlainOutput>(console, kernel);
    case ProgressForm::kJson: return std::make_unique<JsonOutput>(console, kernel);
  }
  // Reached only for a value outside the enum.
  return nullptr;
}

}  // namespace odflash::cli
