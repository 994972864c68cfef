// What start-up and the update sequence need from the process and the
// system besides the Kernel: the single-instance mutex, the command line,
// the program's own path, opening the package file and worker threads.
// Production: app/logic/win32_app_host.h; tests: a fake host.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/readable_file.h"

namespace odflash {

// A thread started by AppHost::StartThread.
class WorkerThread {
 public:
  // Waits for the thread when it has not been joined yet.
  virtual ~WorkerThread() = default;
  // Waits until the thread's body has returned.
  virtual void Join() = 0;
};

class AppHost {
 public:
  virtual ~AppHost() = default;

  // Creates the named mutex owned, releases the ownership at once and keeps
  // the handle open until the process ends, so the name lives as long as
  // this copy. True when the system reported that the mutex already existed
  // (another copy runs).
  virtual bool AnotherInstanceRuns(const std::string& mutex_name) = 0;

  // The command line split as the C runtime splits it: element 0 is the
  // program's path as the launcher wrote it (it names the log file), then
  // the arguments.
  virtual std::vector<std::string> Arguments() = 0;

  // The full path of the running module, whatever argument 0 says: the
  // package is read from it.
  virtual std::string ModulePath() = 0;

  // Upper-cases `text` the way the C runtime does for the current code page
  // (multi-byte aware: trail bytes stay as they are).
  virtual std::string UpperCase(const std::string& text) = 0;

  // Opens `path` for reading, shared. Null when it cannot be opened.
  virtual std::unique_ptr<ReadableFile> OpenReadableFile(const std::string& path) = 0;

  // Runs `body` on a new thread. Null when the thread cannot be started.
  virtual std::unique_ptr<WorkerThread> StartThread(std::function<void()> body) = 0;
};

}  // namespace odflash
