/*
 * Builds the per-drive lanes of a ProgressBoard and the console that serializes their output. In
 * bar form each lane is a BoardLane that hands one line of text to ProgressBoard::Draw, which
 * stores it and repaints every lane under the LockedConsole's mutex. In plain and JSON form each
 * lane is an ordinary ProgressOutput writing through a PrefixConsole or DeviceJsonConsole that
 * wraps the shared LockedConsole. The board owns both vectors, and lanes_ is declared after
 * lane_consoles_, so the lanes are destroyed before the consoles they write to.
 */
#include "cli/progress_board.h"

#include <algorithm>

#include "cli/json_text.h"

namespace odflash::cli {

namespace {

// Lanes longer than this would wrap on a narrow terminal and spoil the
// in-place redraw.
constexpr size_t kLaneTextLimit = 100;

// Prefixes every line with the drive (plain form).
class PrefixConsole : public Console {
 public:
  PrefixConsole(Console& inner, std::string prefix) : inner_(inner), prefix_(std::move(prefix)) {}
  void Out(const std::string& text) override { inner_.Out(Prefixed(text)); }
  void Err(const std::string& text) override { inner_.Err(Prefixed(text)); }
  // These wrappers report no terminal and refuse input, so a lane never prompts the user.
  bool OutputIsTerminal() override { return false; }
  bool InputIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }

 private:
  // Each line gets the prefix, including a last line without a newline. With prefix "sg1: ",
  // "a\nb" becomes "sg1: a\nsg1: b", and a trailing newline adds no empty prefixed line.
  std::string Prefixed(const std::string& text) const {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const size_t stop = end == std::string::npos ? text.size() : end + 1;
      out += prefix_ + text.substr(start, stop - start);
      start = stop;
    }
    return out;
  }
  Console& inner_;
  std::string prefix_;
};

// Adds "device" to every JSON event line (JSON form).
class DeviceJsonConsole : public Console {
 public:
  DeviceJsonConsole(Console& inner, std::string device) : inner_(inner), device_(std::move(device)) {}
  void Out(const std::string& text) override {
    // The text is parsed without exceptions; a JSON lane's text ends in a newline, which nlohmann
    // accepts as trailing whitespace.
    nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    // Anything that is not a JSON object passes through unchanged.
    if (event.is_discarded() || !event.is_object()) {
      inner_.Out(text);
      return;
    }
    event["device"] = device_;
    // The event is serialized again, so the newline is put back.
    inner_.Out(JsonText(event) + "\n");
  }
  void Err(const std::string& text) override { inner_.Err(text); }
  bool OutputIsTerminal() override { return false; }
  bool InputIsTerminal() override { return false; }
  bool ReadLine(std::string*) override { return false; }

 private:
  Console& inner_;
  std::string device_;
};

// The terminal form: the lane's latest state, drawn on the board.
class BoardLane : public ProgressOutput {
 public:
  BoardLane(ProgressBoard& board, size_t index, Kernel& kernel)
      : board_(board), index_(index), kernel_(kernel) {}
  void Phase(const std::string& phase, const std::string& text) override {
    phase_ = phase;
    // The rate and time left count from the start of the transfer phase.
    if (phase == "transfer") started_ms_ = kernel_.NowMs();
    // A transfer phase opens with an empty bar in place of its words.
    board_.Draw(index_, phase == "transfer" ? BarLine(TransferState{}, 0, phase) : text);
  }
  void Transfer(const TransferState& state) override {
    // Redrawn once per percent: eight drives redrawing every chunk would
    // flood the terminal.
    const uint32_t percent =
        state.total == 0 ? 0 : static_cast<uint32_t>(uint64_t{state.bytes} * 100 / state.total);
    // The initial values of 101 and -1 can't match any real state, so the first report always
    // draws.
    if (percent == last_percent_ && state.retries == last_retries_) return;
    last_percent_ = percent;
    last_retries_ = state.retries;
    board_.Draw(index_, BarLine(state, kernel_.NowMs() - started_ms_, phase_));
  }
  void Notice(const std::string& text) override { board_.Draw(index_, text); }
  void Close() override {}

 private:
  ProgressBoard& board_;
  size_t index_;
  Kernel& kernel_;
  std::string phase_;
  uint64_t started_ms_ = 0;
  uint32_t last_percent_ = 101;
  int last_retries_ = -1;
};

}  // namespace

void LockedConsole::Out(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  inner_.Out(text);
}
void LockedConsole::Err(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  inner_.Err(text);
}
bool LockedConsole::OutputIsTerminal() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inner_.OutputIsTerminal();
}
bool LockedConsole::InputIsTerminal() {
  std::lock_guard<std::mutex> lock(mutex_);
  return inner_.InputIsTerminal();
}
bool LockedConsole::ReadLine(std::string* line) {
  // Not under the lock: a question waits for the user, and nothing else
  // writes while the program asks.
  return inner_.ReadLine(line);
}

ProgressBoard::ProgressBoard(ProgressForm form, LockedConsole& console, Kernel& kernel,
                             const std::vector<std::string>& labels,
                             const std::vector<std::string>& devices)
    : form_(form), console_(console), labels_(labels), lines_(labels.size()) {
  // Every label is padded to the widest one so the lanes' texts line up.
  for (const std::string& label : labels_) label_width_ = std::max(label_width_, label.size());
  for (size_t i = 0; i < labels_.size(); ++i) {
    switch (form_) {
      case ProgressForm::kBar:
        lanes_.push_back(std::make_unique<BoardLane>(*this, i, kernel));
        break;
      case ProgressForm::kPlain:
        lane_consoles_.push_back(std::make_unique<PrefixConsole>(console_, labels_[i] + ": "));
        lanes_.push_back(MakeProgressOutput(form_, *lane_consoles_.back(), kernel));
        break;
      case ProgressForm::kJson:
        // devices is read only here, so in the JSON form it must have at least as many entries as
        // labels.
        lane_consoles_.push_back(std::make_unique<DeviceJsonConsole>(console_, devices[i]));
        lanes_.push_back(MakeProgressOutput(form_, *lane_consoles_.back(), kernel));
        break;
    }
  }
}

ProgressBoard::~ProgressBoard() { Close(); }

void ProgressBoard::Draw(size_t index, const std::string& text) {
  // Only the first line of the text is kept. Anything over 100 characters is cut to 97 plus "...",
  // so each lane stays one terminal row.
  std::string line = text.substr(0, text.find('\n'));
  if (line.size() > kLaneTextLimit) line = line.substr(0, kLaneTextLimit - 3) + "...";
  std::lock_guard<std::mutex> lock(console_.mutex());
  // closed_ is checked under the lock, so a lane drawing after Close leaves the screen as it is.
  if (closed_) return;
  lines_[index] = line;
  Redraw();
}

void ProgressBoard::Close() {
  std::lock_guard<std::mutex> lock(console_.mutex());
  closed_ = true;
}

void ProgressBoard::Redraw() {
  // Through the inner console: the lock is held already.
  std::string out;
  // After the first paint, the cursor moves up one row per lane ("ESC[nA") so the new paint
  // overwrites the old one. "\r" starts each row at column 0, and "ESC[K" erases whatever a longer
  // earlier text left.
  if (drawn_) out += "\x1b[" + std::to_string(lines_.size()) + "A";
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += "\r" + labels_[i] + std::string(label_width_ - labels_[i].size(), ' ') + "  " +
           lines_[i] + "\x1b[K\n";
  }
  drawn_ = true;
  // LockedConsole::Out would lock the same std::mutex a second time on this thread, which
  // deadlocks.
  console_.OutLocked(out);
}

}  // namespace odflash::cli
