// The application object on a bench: virtual drives behind the real device
// layer (over the fake ASPI layer, or the fake pass-through on NT), a
// package built by the real writer, a fake host, a scripted user interface
// and recording shutdown services.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/update_app.h"
#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_aspi.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/virtual_drive.h"
#include "tests/app/support/event_log.h"
#include "tests/app/support/fake_app_host.h"
#include "tests/app/support/memory_log_files.h"
#include "tests/app/support/recording_shutdown.h"
#include "tests/app/support/scripted_ui.h"

namespace odflash::apptest {

// A plain image of `size` bytes carrying `version_text` (model of 10 and
// version of 4) in its record at offset 80; the other bytes follow `seed`.
std::vector<uint8_t> MakeImage(const std::string& version_text, uint32_t size = 4096,
                               uint8_t seed = 1);

// A drive's identity with its fields padded as the drive sends them.
sim::DriveIdentity Identity(const std::string& product, const std::string& model,
                            const std::string& version, const std::string& vendor = "ODFLASH");

enum class Platform { kWindows9x, kWindowsNt };

class AppBench {
 public:
  explicit AppBench(Platform platform = Platform::kWindows9x);
  ~AppBench();

  // Adds a drive the device layer will find, in order.
  sim::VirtualDrive& AddDrive(const sim::DriveIdentity& identity);
  // Builds the packaged updater from `images` (file order) and places it at
  // the module's path.
  void SetPackage(const std::vector<std::vector<uint8_t>>& images);
  void SetArguments(const std::vector<std::string>& arguments);

  CUpdateApp& app();
  bool Run() { return app().InitInstance(); }
  // Ends the application object, as the process end does.
  void DestroyApp() { app_.reset(); }

  // What the drives were sent besides identification.
  int UpdateCommandsSent() const;

  sim::FakeKernel kernel;
  sim::FakeAspi aspi{kernel};
  sim::FakePassThrough pass_through{kernel};
  EventLog log;
  ScriptedUi ui{log, kernel};
  ScsiTransport transport{kernel, aspi, pass_through, ui.message_box};
  FakeAppHost host;
  RecordingShutdown shutdown;
  MemoryLogFileSystem memory_log_files;
  LogFileSystem* log_files = &memory_log_files;
  std::deque<sim::VirtualDrive> drives;
  std::shared_ptr<MemoryFileState> package;
  std::optional<FlashFunction> flash;  // the real engine unless set
  SessionGuardPort* session_guard = nullptr;  // none unless set
  SignatureTrustPort* signature_trust = nullptr;  // none unless set

 private:
  Platform platform_;
  std::unique_ptr<CUpdateApp> app_;
};

}  // namespace odflash::apptest
