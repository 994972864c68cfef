// A platform and a trace for the simulated ASPI layer in native tests: the
// lock is checked (never taken twice, never held during a latency pause),
// pauses and signals are recorded, and the worker is the test itself, which
// calls RunQueued when it chooses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scsi/request_block.h"
#include "scsi/srb_status.h"
#include "sim/aspi_dll/sim_aspi_layer.h"
#include "sim/aspi_dll/trace_sink.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim::test {

class FakeLayerPlatform : public LayerPlatform {
 public:
  void Lock() override {
    EXPECT_FALSE(locked_) << "the layer's lock taken twice";
    locked_ = true;
  }
  void Unlock() override {
    EXPECT_TRUE(locked_) << "the layer's lock released without being held";
    locked_ = false;
  }
  void SleepMicroseconds(uint32_t microseconds) override {
    EXPECT_FALSE(locked_) << "a latency pause with the lock held";
    sleeps.push_back(microseconds);
    if (on_sleep) on_sleep();
  }
  void SignalEvent(void* event) override {
    EXPECT_FALSE(watched_ != nullptr && LoadSrbStatus(*watched_) == kSsPending)
        << "an event signalled before the request's status was stored";
    signalled.push_back(event);
    if (on_signal) on_signal(event);
  }
  bool WakeWorker() override {
    ++wakes;
    return worker_available;
  }

  // Signals must come after this request's final status.
  void Watch(const SRB_ExecSCSICmd* request) { watched_ = request; }
  bool locked() const { return locked_; }

  std::vector<uint32_t> sleeps;
  std::vector<void*> signalled;
  int wakes = 0;
  bool worker_available = true;
  std::function<void()> on_sleep;          // runs during a latency pause
  std::function<void(void*)> on_signal;    // runs after a signal is recorded

 private:
  bool locked_ = false;
  const SRB_ExecSCSICmd* watched_ = nullptr;
};

class RecordingTrace : public TraceSink {
 public:
  void Write(const std::string& line) override { lines.push_back(line); }
  // The lines that start with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
  bool Contains(const std::string& part) const {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> lines;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

inline bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

// An execute request as the program's builders and executor leave it.
inline SRB_ExecSCSICmd ExecRequest(uint8_t ha, uint8_t target, const Cdb& cdb, uint8_t flags, uint8_t* buffer,
                                   uint32_t length, void* event) {
  SRB_ExecSCSICmd srb;
  std::memset(&srb, 0, sizeof srb);
  srb.SRB_Cmd = kScExecScsiCmd;
  srb.SRB_HaId = ha;
  srb.SRB_Target = target;
  srb.SRB_Flags = flags;
  srb.SRB_BufLen = length;
  srb.SRB_BufPointer = buffer;
  srb.SRB_SenseLen = kSenseLen;
  srb.SRB_CDBLen = kCdbLen;
  srb.SRB_PostProc = event;
  std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
  return srb;
}

constexpr uint8_t kFlagsIn = kSrbDirIn | kSrbEventNotify;    // 0x48
constexpr uint8_t kFlagsOut = kSrbDirOut | kSrbEventNotify;  // 0x50
constexpr uint8_t kFlagsNone = kSrbEventNotify;              // 0x40

// Event handles are only compared, never used, by the fake platform.
inline void* EventHandle(uintptr_t n) { return reinterpret_cast<void*>(0x5000 + n); }

// A layer over a description file in a scratch folder of the test's own,
// which also holds the drives' state files.
class SimAspiLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ScratchPath("machine");
    std::filesystem::remove_all(folder_);
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
    paths_.description = folder_ + "/odflash-drives.txt";
    paths_.trace = folder_ + "/odflash-trace.txt";
    paths_.state_dir = folder_ + "/";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A new layer (as in a new process) over `text`; an empty text keeps the
  // file as it is.
  std::unique_ptr<SimAspiLayer> Layer(const std::string& text) {
    if (!text.empty()) WriteTextFile(paths_.description, text);
    auto layer = std::make_unique<SimAspiLayer>(platform_, trace_);
    layer->Configure(paths_);
    return layer;
  }

  // Sends an execute request and returns the status it was left with.
  uint8_t Send(SimAspiLayer& layer, SRB_ExecSCSICmd& srb) {
    platform_.Watch(&srb);
    layer.SendASPI32Command(&srb);
    return LoadSrbStatus(srb);
  }

  FakeLayerPlatform platform_;
  RecordingTrace trace_;
  LayerPaths paths_;
  std::string folder_;
};

}  // namespace odflash::sim::test
