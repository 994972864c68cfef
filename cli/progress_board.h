// Progress of several drives updated at once (update --all): one lane per
// drive, each a ProgressOutput of its own that the drive's thread reports
// to. On a terminal the board keeps one line per drive and redraws them in
// place; plain output prefixes every line with the drive; JSON adds a
// "device" member to every event. All output goes through one lock, so
// lines of different drives never mix.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/progress_output.h"
#include "platform/kernel_port.h"

namespace odflash::cli {

// A console that several threads may write to.
class LockedConsole : public Console {
 public:
  explicit LockedConsole(Console& inner) : inner_(inner) {}
  void Out(const std::string& text) override;
  void Err(const std::string& text) override;
  bool OutputIsTerminal() override;
  bool InputIsTerminal() override;
  bool ReadLine(std::string* line) override;
  std::mutex& mutex() { return mutex_; }
  // For a caller that holds mutex() already.
  void OutLocked(const std::string& text) { inner_.Out(text); }

 private:
  Console& inner_;
  std::mutex mutex_;
};

class ProgressBoard {
 public:
  // One lane per label ("/dev/sg1 (/dev/sr0)"); `devices` are the names
  // JSON events carry. Output goes to `console`, which must outlive the board.
  ProgressBoard(ProgressForm form, LockedConsole& console, Kernel& kernel,
                const std::vector<std::string>& labels, const std::vector<std::string>& devices);
  ~ProgressBoard();
  ProgressBoard(const ProgressBoard&) = delete;
  ProgressBoard& operator=(const ProgressBoard&) = delete;

  ProgressOutput& Lane(size_t index) { return *lanes_[index]; }
  // Ends the board: on a terminal the cursor goes below the last lane.
  void Close();

  // The terminal form: shows `text` on lane `index` (called by its lane).
  void Draw(size_t index, const std::string& text);

 private:
  void Redraw();  // under console_.mutex()

  ProgressForm form_;
  LockedConsole& console_;
  std::vector<std::string> labels_;
  std::vector<std::string> lines_;
  std::vector<std::unique_ptr<Console>> lane_consoles_;
  std::vector<std::unique_ptr<ProgressOutput>> lanes_;
  size_t label_width_ = 0;
  bool drawn_ = false;
  bool closed_ = false;
};

}  // namespace odflash::cli
