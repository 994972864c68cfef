// The simulated layer with a real worker thread, as in the DLL: requests
// completed by the worker while the caller waits on the event, and aborts
// racing the worker. Whoever completes a request, it is signalled exactly
// once and never touched after its final status: the caller overwrites it at
// once, which ThreadSanitizer would report if the layer still wrote to it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// An event the layer signals through the platform: SRB_PostProc points to it.
class TestEvent {
 public:
  void Signal() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++signals_;
    changed_.notify_all();
  }
  // Waits for real (another thread signals) until `count` signals came.
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return signals_ >= count; });
  }
  int signals() {
    std::lock_guard<std::mutex> hold(mutex_);
    return signals_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int signals_ = 0;
};

// The DLL's platform with standard threads: one lock, one worker started on
// the first wake. The drives here have no latency, so nothing pauses.
class ThreadedPlatform : public LayerPlatform {
 public:
  ~ThreadedPlatform() override {
    {
      std::lock_guard<std::mutex> hold(wake_mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  }
  void SetLayer(SimAspiLayer* layer) { layer_ = layer; }

  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }
  void SleepMicroseconds(uint32_t /*microseconds*/) override { ADD_FAILURE() << "no drive here has a latency"; }
  void SignalEvent(void* event) override { static_cast<TestEvent*>(event)->Signal(); }
  bool WakeWorker() override {
    std::lock_guard<std::mutex> hold(wake_mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    ++wakes_;
    wake_.notify_all();
    return true;
  }

 private:
  void Work() {
    for (;;) {
      {
        std::unique_lock<std::mutex> hold(wake_mutex_);
        wake_.wait(hold, [&] { return stop_ || wakes_ > 0; });
        if (stop_) return;
        wakes_ = 0;
      }
      while (layer_->RunQueued()) {
      }
    }
  }

  std::mutex lock_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  int wakes_ = 0;
  bool stop_ = false;
  SimAspiLayer* layer_ = nullptr;
  std::thread worker_;
};

class SimAspiThreads : public SimAspiLayerTest {
 protected:
  void SetUp() override {
    SimAspiLayerTest::SetUp();
    WriteTextFile(paths_.description,
                  "drive adapter=0 target=2 vendor=WORKER completion=later\n"
                  "drive adapter=0 target=3 vendor=HANGING completion=later\n"
                  "fault drive=1 kind=inquiry effect=hang times=-1\n");
    layer_ = std::make_unique<SimAspiLayer>(threaded_, trace_);
    threaded_.SetLayer(layer_.get());
    ASSERT_TRUE(layer_->Configure(paths_));
  }
  // Declared in this order, so that the worker stops before the layer goes.
  std::unique_ptr<SimAspiLayer> layer_;
  ThreadedPlatform threaded_;
};

constexpr int kRounds = 200;

TEST_F(SimAspiThreads, TheCallerWaitsOnTheEventTheWorkerSignals) {
  for (int round = 0; round < kRounds; ++round) {
    TestEvent event;
    auto data = std::make_unique<uint8_t[]>(36);
    auto srb = std::make_unique<SRB_ExecSCSICmd>(ExecRequest(0, 2, InquiryCdb(36), kFlagsIn, data.get(), 36, &event));
    layer_->SendASPI32Command(srb.get());
    ASSERT_TRUE(event.WaitFor(1)) << "round " << round;
    ASSERT_EQ(LoadSrbStatus(*srb), kSsComp) << "round " << round;
    ASSERT_EQ(std::memcmp(data.get() + 8, "WORKER  ", 8), 0) << "round " << round;
    // The request and its buffer are the caller's again.
    std::memset(srb.get(), 0xFF, sizeof(SRB_ExecSCSICmd));
    std::memset(data.get(), 0xFF, 36);
    ASSERT_EQ(event.signals(), 1);
  }
}

TEST_F(SimAspiThreads, AnAbortRacingTheWorkerCompletesEachRequestOnce) {
  int aborted = 0, completed = 0;
  std::vector<std::unique_ptr<TestEvent>> events;
  for (int round = 0; round < kRounds; ++round) {
    events.push_back(std::make_unique<TestEvent>());
    TestEvent& event = *events.back();
    uint8_t data[36] = {};
    // Every other request hangs, so that the abort meets it queued, running
    // or hung; the others may already be complete when the abort comes.
    const uint8_t target = round % 2 == 0 ? 2 : 3;
    auto srb = std::make_unique<SRB_ExecSCSICmd>(ExecRequest(0, target, InquiryCdb(36), kFlagsIn, data, 36, &event));
    layer_->SendASPI32Command(srb.get());
    SRB_Abort abort;
    std::memset(&abort, 0, sizeof abort);
    abort.SRB_Cmd = kScAbortSrb;
    abort.SRB_ToAbort = srb.get();
    const uint32_t abort_status = layer_->SendASPI32Command(&abort);
    ASSERT_TRUE(event.WaitFor(1)) << "round " << round;
    const uint8_t status = LoadSrbStatus(*srb);
    if (status == kSsAborted) {
      ++aborted;
      EXPECT_EQ(abort_status, kSsComp) << "round " << round;
    } else {
      ++completed;
      EXPECT_EQ(status, kSsComp) << "round " << round << ": only a request that answers completes";
      EXPECT_EQ(target, 2) << "round " << round;
      EXPECT_EQ(abort_status, kSsErr) << "round " << round;
    }
    std::memset(srb.get(), 0xFF, sizeof(SRB_ExecSCSICmd));
    std::memset(data, 0xFF, sizeof data);
  }
  // A last request through the queue: everything before it is done.
  TestEvent last;
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = ExecRequest(0, 2, InquiryCdb(36), kFlagsIn, data, 36, &last);
  layer_->SendASPI32Command(&srb);
  ASSERT_TRUE(last.WaitFor(1));
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]->signals(), 1) << "round " << i;
  EXPECT_EQ(aborted + completed, kRounds);
  EXPECT_GE(aborted, kRounds / 2) << "every hanging request is aborted";
  EXPECT_EQ(layer_->hung_count(), 0u);
}

}  // namespace
}  // namespace odflash::sim::test
