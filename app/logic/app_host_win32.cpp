#include "app/logic/win32_app_host.h"

#include <windows.h>

#include <mbstring.h>
#include <process.h>
#include <stdlib.h>

#include <vector>

#include "platform/win32_file.h"

namespace odflash {
namespace {

class Win32WorkerThread : public WorkerThread {
 public:
  explicit Win32WorkerThread(HANDLE handle) : handle_(handle) {}
  ~Win32WorkerThread() override { Join(); }
  Win32WorkerThread(const Win32WorkerThread&) = delete;
  Win32WorkerThread& operator=(const Win32WorkerThread&) = delete;

  void Join() override {
    if (handle_ == nullptr) return;
    ::WaitForSingleObject(handle_, INFINITE);
    ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

unsigned __stdcall RunThreadBody(void* parameter) {
  // The body was moved to the heap by StartThread; the thread owns it.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

Win32AppHost::~Win32AppHost() {
  if (instance_mutex_ != nullptr) ::CloseHandle(instance_mutex_);
}

bool Win32AppHost::AnotherInstanceRuns(const std::string& mutex_name) {
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, mutex_name.c_str());
  DWORD error = ::GetLastError();
  if (mutex != nullptr) {
    // Ownership is not needed, only the name: it lives while the handle is
    // open.
    ::ReleaseMutex(mutex);
    if (instance_mutex_ != nullptr) ::CloseHandle(instance_mutex_);
    instance_mutex_ = mutex;
  }
  return error == ERROR_ALREADY_EXISTS;
}

std::vector<std::string> Win32AppHost::Arguments() {
  // The C runtime's split of the command line; element 0 as the launcher
  // wrote it.
  std::vector<std::string> arguments;
  for (int i = 0; i < __argc; ++i) arguments.emplace_back(__argv[i] != nullptr ? __argv[i] : "");
  return arguments;
}

std::string Win32AppHost::ModulePath() {
  char path[MAX_PATH + 1] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, length <= MAX_PATH ? length : MAX_PATH);
}

std::string Win32AppHost::UpperCase(const std::string& text) {
  // _mbsupr leaves the trail bytes of double-byte characters alone.
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  _mbsupr(buffer.data());
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

std::unique_ptr<ReadableFile> Win32AppHost::OpenReadableFile(const std::string& path) {
  auto file = std::make_unique<Win32File>();
  if (!file->Open(path)) return nullptr;
  return file;
}

std::unique_ptr<WorkerThread> Win32AppHost::StartThread(std::function<void()> body) {
  auto* parameter = new std::function<void()>(std::move(body));
  uintptr_t handle = _beginthreadex(nullptr, 0, RunThreadBody, parameter, 0, nullptr);
  if (handle == 0) {
    delete parameter;
    return nullptr;
  }
  return std::make_unique<Win32WorkerThread>(reinterpret_cast<HANDLE>(handle));
}

}  // namespace odflash
