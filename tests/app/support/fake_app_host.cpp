/*
 * Serves the application host from memory. Files added by path open as handles over a shared state
 * record, so a test can read the open and close counts and the open flag after the handle is gone.
 * Threads are real std::threads that are joined on destruction. Each mutex name and each opened
 * path is recorded for later checks.
 */
#include "tests/app/support/fake_app_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace odflash::apptest {
namespace {

class SharedMemoryFile : public ReadableFile {
 public:
  explicit SharedMemoryFile(std::shared_ptr<MemoryFileState> state) : state_(std::move(state)) {
    // Counts each open; the open flag lives in the shared state, so every handle on the same file
    // sees it.
    ++state_->opens;
    state_->open = true;
  }
  ~SharedMemoryFile() override { Close(); }

  bool IsOpen() const override { return state_->open; }
  // A closed file reports size 0 and refuses seeks and reads.
  uint64_t Size() override { return state_->open ? state_->bytes.size() : 0; }
  bool Seek(uint64_t position) override {
    // Seeking to exactly the end is allowed; a later Read then returns true with got set to 0.
    if (!state_->open || position > state_->bytes.size()) return false;
    position_ = position;
    return true;
  }
  bool Read(void* buffer, uint32_t count, uint32_t* got) override {
    *got = 0;
    if (!state_->open || state_->fail_reads) return false;
    // Short reads succeed: with 10 bytes and position 8, a request for 4 copies 2 and advances to
    // 10.
    uint64_t left = state_->bytes.size() - position_;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    if (n > 0) std::memcpy(buffer, state_->bytes.data() + position_, n);
    position_ += n;
    *got = n;
    return true;
  }
  void Close() override {
    // Close is idempotent, so closes rises once even when the application closes explicitly and
    // the destructor closes again.
    if (!state_->open) return;
    state_->open = false;
    ++state_->closes;
  }

 private:
  std::shared_ptr<MemoryFileState> state_;
  uint64_t position_ = 0;
};

class StdThread : public WorkerThread {
 public:
  explicit StdThread(std::function<void()> body) : thread_(std::move(body)) {}
  // Joining here makes the body finish before the handle is gone.
  ~StdThread() override { Join(); }
  void Join() override {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

bool FakeAppHost::AnotherInstanceRuns(const std::string& mutex_name) {
  mutex_names.push_back(mutex_name);
  return another_instance;
}

std::string FakeAppHost::UpperCase(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::unique_ptr<ReadableFile> FakeAppHost::OpenReadableFile(const std::string& path) {
  // Recorded before the lookup, so paths that were not found also appear.
  opened_paths.push_back(path);
  auto it = files.find(path);
  if (it == files.end()) return nullptr;
  return std::make_unique<SharedMemoryFile>(it->second);
}

std::unique_ptr<WorkerThread> FakeAppHost::StartThread(std::function<void()> body) {
  // A refused start returns null without counting a thread.
  if (fail_thread_start) return nullptr;
  ++threads_started;
  return std::make_unique<StdThread>(std::move(body));
}

std::shared_ptr<MemoryFileState> FakeAppHost::AddFile(const std::string& path,
                                                      std::vector<uint8_t> bytes) {
  auto state = std::make_shared<MemoryFileState>();
  state->bytes = std::move(bytes);
  // Assigning replaces any file already at this path; the returned state lets the test set
  // fail_reads or read the counters.
  files[path] = state;
  return state;
}

}  // namespace odflash::apptest
