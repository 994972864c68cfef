#include "sim/aspi_dll/layer_platform_win32.h"

namespace odflash::sim {

Win32LayerPlatform::Win32LayerPlatform(HMODULE module) : module_(module) { ::InitializeCriticalSection(&lock_); }

Win32LayerPlatform::~Win32LayerPlatform() { ::DeleteCriticalSection(&lock_); }

void Win32LayerPlatform::Lock() { ::EnterCriticalSection(&lock_); }

void Win32LayerPlatform::Unlock() { ::LeaveCriticalSection(&lock_); }

void Win32LayerPlatform::SleepMicroseconds(uint32_t microseconds) {
  ::Sleep((microseconds + 999) / 1000);
}

void Win32LayerPlatform::SignalEvent(void* event) { ::SetEvent(static_cast<HANDLE>(event)); }

bool Win32LayerPlatform::StartWorker() {
  work_event_.Reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!work_event_) return false;
  // The worker runs this DLL's code until the process ends. The program
  // frees the layer when it ends, maybe while the worker still sleeps out a
  // latency; one more reference keeps the code mapped until then. It is
  // never released, on purpose.
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(module_, path, sizeof path);
  if (length == 0 || length >= sizeof path || ::LoadLibraryA(path) == nullptr) return false;
  worker_.Reset(::CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr));
  return static_cast<bool>(worker_);
}

bool Win32LayerPlatform::WakeWorker() {
  ::EnterCriticalSection(&lock_);
  if (!worker_ && !worker_failed_) worker_failed_ = !StartWorker();
  const bool running = static_cast<bool>(worker_);
  ::LeaveCriticalSection(&lock_);
  if (running) ::SetEvent(work_event_.get());
  return running;
}

DWORD WINAPI Win32LayerPlatform::WorkerMain(void* self) {
  static_cast<Win32LayerPlatform*>(self)->RunWorker();
  return 0;
}

void Win32LayerPlatform::RunWorker() {
  for (;;) {
    if (::WaitForSingleObject(work_event_.get(), INFINITE) != WAIT_OBJECT_0) {
      ::Sleep(10);  // never spin on a broken wait
    }
    while (layer_->RunQueued()) {
    }
  }
}

}  // namespace odflash::sim
