// The simulated layer's platform seam on Win32: a critical section, Sleep,
// SetEvent, and one worker thread, started with the first request that
// completes later.
#pragma once

#include <windows.h>

#include "sim/aspi_dll/sim_aspi_layer.h"

namespace odflash::sim {

// A kernel handle closed when its holder goes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  void Reset(HANDLE handle) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;
};

class Win32LayerPlatform : public LayerPlatform {
 public:
  // `module` is the DLL's own module.
  explicit Win32LayerPlatform(HMODULE module);
  ~Win32LayerPlatform() override;
  Win32LayerPlatform(const Win32LayerPlatform&) = delete;
  Win32LayerPlatform& operator=(const Win32LayerPlatform&) = delete;

  // The layer whose queue the worker runs; set before the first request.
  void SetLayer(SimAspiLayer* layer) { layer_ = layer; }

  void Lock() override;
  void Unlock() override;
  void SleepMicroseconds(uint32_t microseconds) override;
  void SignalEvent(void* event) override;
  bool WakeWorker() override;

 private:
  static DWORD WINAPI WorkerMain(void* self);
  void RunWorker();
  bool StartWorker();

  CRITICAL_SECTION lock_;
  HMODULE module_;
  SimAspiLayer* layer_ = nullptr;
  OwnedHandle work_event_;  // auto-reset: set once per queued request
  OwnedHandle worker_;
  bool worker_failed_ = false;
};

}  // namespace odflash::sim
