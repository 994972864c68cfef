// One ordered record of what the scripted user interface and the fakes of
// the application saw, across threads, so a test can check the order of
// windows, messages and hand-overs.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace odflash::apptest {

class EventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Position of the first event equal to `event`, or -1.
  int IndexOf(const std::string& event) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(events_.begin(), events_.end(), event);
    return it == events_.end() ? -1 : static_cast<int>(it - events_.begin());
  }
  bool Contains(const std::string& event) const { return IndexOf(event) >= 0; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace odflash::apptest
