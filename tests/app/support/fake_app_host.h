// The process and system as the application object sees them: a mutex
// that may already exist, a command line, the module's path, files in
// memory (whose state the test can read after the run) and real threads.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/app_host.h"

namespace odflash::apptest {

// A file in memory whose open state outlives the application's handle.
struct MemoryFileState {
  std::vector<uint8_t> bytes;
  bool fail_reads = false;
  int opens = 0;
  int closes = 0;
  bool open = false;
};

class FakeAppHost : public AppHost {
 public:
  bool AnotherInstanceRuns(const std::string& mutex_name) override;
  std::vector<std::string> Arguments() override { return arguments; }
  std::string ModulePath() override { return module_path; }
  std::string UpperCase(const std::string& text) override;
  std::unique_ptr<ReadableFile> OpenReadableFile(const std::string& path) override;
  std::unique_ptr<WorkerThread> StartThread(std::function<void()> body) override;

  // Set-up and observations.
  bool another_instance = false;
  std::vector<std::string> mutex_names;
  std::vector<std::string> arguments = {"C:\\TOOLS\\FLASH.EXE"};
  std::string module_path = "C:\\TOOLS\\FLASH.EXE";
  std::map<std::string, std::shared_ptr<MemoryFileState>> files;
  std::vector<std::string> opened_paths;
  bool fail_thread_start = false;
  int threads_started = 0;

  std::shared_ptr<MemoryFileState> AddFile(const std::string& path, std::vector<uint8_t> bytes);
};

}  // namespace odflash::apptest
