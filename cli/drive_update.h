// One drive's update once the image is chosen and consent given: the drive
// opened exclusively, the image streamed through the flash engine behind the
// update guard, the failure mapped onto its exit code, and the drive
// identified again once it has programmed itself. The single-drive command
// and --all (one of these per drive, each on its own thread with its own
// handle) share it; it prints nothing but progress, the caller reports the
// result.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "cli/drive_survey.h"
#include "cli/environment.h"
#include "cli/options.h"
#include "cli/progress_output.h"
#include "package/package_format.h"
#include "platform/readable_file.h"
#include "scsi/sg_io_transport_linux.h"

namespace odflash::cli {

struct DriveOutcome {
  int code = 0;             // an ExitCode
  std::string message;      // the result in words
  std::string detail;       // what the kernel or the drive said, or empty
  std::string path;         // where the drive is now (it may come back renamed)
  std::string new_version;  // what the drive reports after the update, or empty
};

// The generic paths that belong to drives of this run. A drive that left
// the bus while it restarts is recognised again by vendor, product and the
// image's model; with several identical drives that is not enough, so a
// device node already claimed by another drive of the run is never taken
// for this one. Shared by the threads of --all.
class DriveClaims {
 public:
  void Claim(const std::string& path);
  // Claims `path` for a drive whose own path was `own`: true when it is
  // `own` or nobody's yet.
  bool TryClaim(const std::string& own, const std::string& path);

 private:
  std::mutex mutex_;
  std::set<std::string> claimed_;
};

// The image for `drive`: the version named (4-character version or the whole
// version text), or the highest that fits. Null when none; *offered lists
// the versions that fit.
const ImageEntry* ChooseImage(const std::vector<ImageEntry>& images, const DriveInfo& drive,
                              const std::string& version, std::string* offered);

class DriveUpdate {
 public:
  // `sg` may be shared with other threads; the transport, the package file
  // and `progress` are this drive's own.
  DriveUpdate(const Options& options, Environment& env, SgIoSystem& sg, ReadableFile& package,
              const std::vector<ImageEntry>& images, ProgressOutput& progress,
              DriveClaims& claims);

  // With `hold_inhibitor` the sleep inhibitor is taken for this drive (the
  // single-drive command); --all holds it once for all drives.
  DriveOutcome Run(const SurveyedDrive& drive, const ImageEntry& image, bool hold_inhibitor);

  // Called once the drive answered again after the update: where it is, its
  // model and its firmware version.
  using ReidentifiedHook =
      std::function<void(const std::string& path, const std::string& model,
                         const std::string& firmware)>;
  void OnReidentified(ReidentifiedHook hook) { on_reidentified_ = std::move(hook); }

 private:
  DriveOutcome Reidentify(const SurveyedDrive& drive, const ImageEntry& image);
  bool FindAgain(const SurveyedDrive& drive, const ImageEntry& image, DriveInfo* info,
                 std::string* path);
  void WatchSignalsAfterCommit();

  const Options& o_;
  Environment& env_;
  SgIoTransport transport_;
  ReadableFile& package_;
  const std::vector<ImageEntry>& images_;
  ProgressOutput& progress_;
  DriveClaims& claims_;
  int signals_seen_ = 0;
  ReidentifiedHook on_reidentified_;
  // The optical drives' device nodes present when the transfer began: an
  // identical drive that never left the bus is not this drive coming back.
  std::set<std::string> present_before_;
};

// Names used in messages and JSON.
const char* OutcomeName(int code);
const char* SignalName(int signal_number);
std::string InterruptedText(int signal_number, const std::string& what);

}  // namespace odflash::cli
