// AppHost bound to Win32: the named mutex, the C runtime's argument list,
// GetModuleFileNameA, the multi-byte upper-casing of the C runtime, the
// package file through CreateFileA and threads through _beginthreadex.
// Implemented in app_host_win32.cpp (Windows build only).
#pragma once

#include "app/logic/app_host.h"
#include "platform/kernel_port.h"

namespace odflash {

class Win32AppHost : public AppHost {
 public:
  Win32AppHost() = default;
  // Closes the single-instance mutex: the host lives until the program ends.
  ~Win32AppHost() override;
  Win32AppHost(const Win32AppHost&) = delete;
  Win32AppHost& operator=(const Win32AppHost&) = delete;

  bool AnotherInstanceRuns(const std::string& mutex_name) override;
  std::vector<std::string> Arguments() override;
  std::string ModulePath() override;
  std::string UpperCase(const std::string& text) override;
  std::unique_ptr<ReadableFile> OpenReadableFile(const std::string& path) override;
  std::unique_ptr<WorkerThread> StartThread(std::function<void()> body) override;

 private:
  OsHandle instance_mutex_ = nullptr;
};

}  // namespace odflash
