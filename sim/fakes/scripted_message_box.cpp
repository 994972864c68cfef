/*
 * Stands in for a message box: it records each message, runs an optional hook, then answers from a
 * queue of scripted button ids, falling back to a default by style.
 */
#include "sim/fakes/scripted_message_box.h"

#include <utility>

namespace odflash::sim {

int ScriptedMessageBox::ShowMessageBox(const std::string& text, unsigned style) {
  // Copied under the lock and called outside it, so the hook may call QueueAnswer without
  // deadlock; an answer it queues is used for this same message.
  std::function<void(const std::string&, unsigned)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(ShownMessage{text, style});
    hook = on_show_;
  }
  if (hook) hook(text, style);

  std::lock_guard<std::mutex> lock(mutex_);
  if (!answers_.empty()) {
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // When the low four style bits equal kMbYesNo the answer is yes; every other style gets OK.
  return (style & 0x0Fu) == kMbYesNo ? kIdYes : kIdOk;
}

void ScriptedMessageBox::QueueAnswer(int button_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(button_id);
}

void ScriptedMessageBox::SetOnShow(std::function<void(const std::string&, unsigned)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_show_ = std::move(hook);
}

// Returns a copy, so the caller may read it while other threads keep showing messages.
std::vector<ShownMessage> ScriptedMessageBox::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

std::vector<std::string> ScriptedMessageBox::texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const ShownMessage& m : shown_) texts.push_back(m.text);
  return texts;
}

size_t ScriptedMessageBox::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_.size();
}

}  // namespace odflash::sim
