// A message box for native tests: records every text and style it is asked
// to show and answers from a queue of button ids. With the queue empty it
// answers kIdYes to a yes/no box and kIdOk to anything else. A hook runs
// while the box is "open", for tests that act from inside it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_box_port.h"

namespace odflash::sim {

struct ShownMessage {
  std::string text;
  unsigned style = 0;
};

class ScriptedMessageBox : public MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned style) override;

  void QueueAnswer(int button_id);
  // Runs after the box is recorded and before it answers; may show further
  // boxes or run further commands.
  void SetOnShow(std::function<void(const std::string& text, unsigned style)> hook);

  std::vector<ShownMessage> shown() const;
  std::vector<std::string> texts() const;
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<ShownMessage> shown_;
  std::function<void(const std::string&, unsigned)> on_show_;
};

}  // namespace odflash::sim
