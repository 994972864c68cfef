/*
 * Updates one drive at a time and turns the engine's result into an exit code and message.
 * DriveUpdate::Run opens the drive and notes the nodes present. It may hold off sleep, then routes
 * the engine's commands through an UpdateGuard and calls FlashImage. Its result and the
 * transport's last failure select the outcome. After the update order, Reidentify asks the drive
 * again. If the drive has left the bus, FindAgain polls the device list, and a DriveClaims object
 * shared between updates keeps two drives from taking the same returning node. Signals that arrive
 * after the order are reported, not obeyed.
 */
#include "cli/drive_update.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli/engine_progress.h"
#include "cli/exit_codes.h"
#include "cli/package_load.h"
#include "cli/update_guard.h"
#include "flash/flash_engine.h"
#include "package/drive_identity.h"

namespace odflash::cli {

namespace {

// FindAgain steps by the poll interval while below the limit: 120000 / 1000 gives at most 120
// rounds.
constexpr uint32_t kComeBackLimitMs = 120000;
constexpr uint32_t kComeBackPollMs = 1000;

// Releases the inhibitor on every return path of Run, but only when Acquire succeeded. A failed or
// skipped acquisition is never released.
class Inhibition {
 public:
  explicit Inhibition(SleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}
  ~Inhibition() {
    if (held_) inhibitor_.Release();
  }
  bool Acquire(const std::string& why, std::string* note) {
    held_ = inhibitor_.Acquire(why, note);
    return held_;
  }

 private:
  SleepInhibitor& inhibitor_;
  bool held_ = false;
};

DriveOutcome Outcome(int code, const std::string& message, const std::string& detail,
                     const std::string& path) {
  DriveOutcome outcome;
  outcome.code = code;
  outcome.message = message;
  outcome.detail = detail;
  outcome.path = path;
  return outcome;
}

}  // namespace

// Any code not listed here, including unknown ones, is named "failure".
const char* OutcomeName(int code) {
  switch (code) {
    case kExitOk: return "ok";
    case kExitUsage: return "usage";
    case kExitPackage: return "package";
    case kExitNoDrive: return "no-drive";
    case kExitNoMatch: return "no-matching-image";
    case kExitRefused: return "refused";
    case kExitPermission: return "permission";
    case kExitBusy: return "busy";
    case kExitWrite: return "write";
    case kExitReadBack: return "read-back";
    case kExitCompare: return "compare";
    case kExitUpdateOrder: return "update-order";
    case kExitWrongVersion: return "wrong-version";
    case kExitInterrupted: return "interrupted";
    case kExitOnBattery: return "on-battery";
    case kExitSomeDrivesFailed: return "some-drives-failed";
    default: return "failure";
  }
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

std::string InterruptedText(int signal_number, const std::string& what) {
  return std::string("Interrupted by ") + SignalName(signal_number) + " " + what +
         ": nothing was programmed.";
}

void DriveClaims::Claim(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  claimed_.insert(path);
}

// A drive may always take back its own node, even one already claimed. A node claimed by another
// drive is refused. The mutex keeps the check and the insert together for concurrent callers, and
// a repeated claim is harmless in a set.
bool DriveClaims::TryClaim(const std::string& own, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path != own && claimed_.count(path) > 0) return false;
  claimed_.insert(path);
  return true;
}

// Returns nullptr when no image matches the drive. Every matching image's version part is appended
// to offered, duplicates included, for example "110B, 120B".
const ImageEntry* ChooseImage(const std::vector<ImageEntry>& images, const DriveInfo& drive,
                              const std::string& version, std::string* offered) {
  const ImageEntry* image = nullptr;
  offered->clear();
  for (const ImageEntry& candidate : images) {
    if (!ImageMatchesDrive(candidate, drive)) continue;
    *offered += (offered->empty() ? "" : ", ") + VersionPart(candidate.strVersion);
    // With a version asked for, the first match whose full field or version part equals it wins,
    // and later matches are only listed.
    if (!version.empty()) {
      if (image == nullptr && (FieldText(candidate.strVersion) == version ||
                               VersionPart(candidate.strVersion) == version)) {
        image = &candidate;
      }
    } else if (image == nullptr ||
               VersionPart(candidate.strVersion) > VersionPart(image->strVersion)) {
      image = &candidate;
    }
  }
  return image;
}

DriveUpdate::DriveUpdate(const Options& options, Environment& env, SgIoSystem& sg,
                         ReadableFile& package, const std::vector<ImageEntry>& images,
                         ProgressOutput& progress, DriveClaims& claims)
    : o_(options),
      env_(env),
      transport_(sg, env.kernel),
      package_(package),
      images_(images),
      progress_(progress),
      claims_(claims) {}

// Tells the user, once per signal, why the program does not stop.
void DriveUpdate::WatchSignalsAfterCommit() {
  // Compares the signal count with the count already reported. Two signals between calls produce
  // one notice, naming the last.
  const int count = env_.stop.Count();
  if (count <= signals_seen_) return;
  signals_seen_ = count;
  progress_.Notice(std::string("Received ") + SignalName(env_.stop.Last()) +
                   ": the drive is programming its new firmware; stopping now could leave it "
                   "unusable, so odflash keeps waiting for it.");
}

DriveOutcome DriveUpdate::Run(const SurveyedDrive& drive, const ImageEntry& image,
                              bool hold_inhibitor) {
  const std::string& path = drive.entry.generic_path;
  std::string message;
  // Each refusal to open maps to its own exit code before anything is sent to the drive.
  switch (transport_.Open(path, true, &message)) {
    case SgOpenResult::kOpened: break;
    case SgOpenResult::kPermission: return Outcome(kExitPermission, message, "", path);
    case SgOpenResult::kBusy: return Outcome(kExitBusy, message, "", path);
    case SgOpenResult::kMissing: return Outcome(kExitNoDrive, message, "", path);
    case SgOpenResult::kOtherError: return Outcome(kExitFailure, message, "", path);
  }

  // Taken before anything is written, so FindAgain can tell other drives' nodes from one that
  // comes back.
  present_before_.clear();
  for (const SgDeviceEntry& entry : transport_.FindOpticalDrives()) {
    present_before_.insert(entry.generic_path);
  }

  Inhibition inhibition(env_.inhibitor);
  std::string note;
  // Held only for real updates when the caller asks. A failure to hold it is a notice, and the
  // update goes on.
  if (hold_inhibitor && !o_.no_commit &&
      !inhibition.Acquire("Updating the firmware of " + path, &note)) {
    progress_.Notice("Sleep and shutdown are not held off: " + note);
  }

  // Every engine command passes through the guard. The guard decides, from the stop signals and
  // the rehearsal flag, whether commands go on and whether the update order is sent.
  UpdateGuard guard(transport_, env_.stop, o_.no_commit);
  EngineKernel engine_kernel(env_.kernel, guard, [this] { WatchSignalsAfterCommit(); });
  EngineProgress sink(progress_, image.dwSize, kFlashChunkSize, o_.no_commit);
  FlashContext context(package_, guard, engine_kernel);
  context.m_Images = images_.data();
  context.m_nImages = static_cast<int>(images_.size());
  context.m_strNewVersion = image.strVersion;
  context.m_pProgress = &sink;
  if (o_.mode_4k) context.firstArgument = std::string(kMode4kArgument);

  // 200 bytes hold the fixed text plus three unsigned numbers.
  char text[200];
  std::snprintf(text, sizeof text,
                "Writing %u bytes in %u chunks of %u bytes into the drive's buffer, reading "
                "each one back and comparing it.",
                image.dwSize, sink.state().chunks, kFlashChunkSize);
  progress_.Phase("transfer", text);
  // Cleared so that the detail below comes from this update's commands alone.
  transport_.ClearLastFailure();
  const uint8_t result = FlashImage(context);
  // A signal that arrived while the drive was committing is reported here as well.
  if (guard.committed()) WatchSignalsAfterCommit();

  // A stop before the update order wins over whatever result the engine returned, since nothing
  // was programmed.
  if (guard.interrupted() && !guard.committed()) {
    transport_.Close();
    return Outcome(kExitInterrupted,
                   InterruptedText(env_.stop.Last(), "before the update order"), "", path);
  }
  const SgAttemptReport& failure = transport_.last_failure();
  const std::string detail = failure.outcome == SgOutcome::kGood ? "" : failure.text;
  // A permission refusal is reported as such, whichever failure code the engine chose.
  if (result != FLASH_OK && failure.outcome == SgOutcome::kPermission) {
    return Outcome(kExitPermission, failure.text, "", path);
  }
  const std::string nothing = " The update order was not sent: nothing was programmed.";
  switch (result) {
    case FLASH_OK: break;
    case FLASH_WRITE_ERROR:
      return Outcome(kExitWrite, "BUFFER WRITE ERROR!!" + nothing, detail, path);
    case FLASH_READ_ERROR:
      return Outcome(kExitReadBack, "BUFFER READ ERROR!!" + nothing, detail, path);
    case FLASH_COMPARE_ERROR:
      // The transport succeeded here, so the detail describes the mismatch instead of a transport
      // failure.
      return Outcome(kExitCompare, "BIOS DATA COMPARE ERROR!!" + nothing,
                     "a chunk read back differed from the chunk written", path);
    case FLASH_UPDATE_ERROR:
      return Outcome(kExitUpdateOrder, "BIOS UPDATE ERROR!! The drive refused the update order.",
                     detail, path);
    case FLASH_ALIGN_ERROR:
    case FLASH_EMPTY_IMAGE: return Outcome(kExitPackage, kDamagedText, "", path);
    default: return Outcome(kExitFailure, "The chosen image was not found in the package.", "", path);
  }

  // A rehearsal ends after every chunk has been compared, without identifying the drive again.
  if (o_.no_commit) {
    transport_.Close();
    progress_.Phase("done", "Rehearsal finished.");
    return Outcome(kExitOk,
                   "Rehearsal finished: every chunk was written, read back and compared equal; "
                   "the update order was not sent, nothing was programmed.",
                   "", path);
  }
  return Reidentify(drive, image);
}

DriveOutcome DriveUpdate::Reidentify(const SurveyedDrive& drive, const ImageEntry& image) {
  progress_.Phase("reidentify", "Identifying the drive again.");
  transport_.ClearLastFailure();
  DriveInfo info = IdentifyDrive(transport_);
  std::string path = drive.entry.generic_path;
  // Read before Close, which may change the transport's state.
  const SgOutcome outcome = transport_.last_failure().outcome;
  transport_.Close();
  // These outcomes mean the node vanished during the restart. If FindAgain fails, the message
  // names the original path.
  if (outcome == SgOutcome::kGone || outcome == SgOutcome::kNotOpen) {
    progress_.Notice("The drive left the bus while it restarts (USB drives do); waiting up to " +
                     std::to_string(kComeBackLimitMs / 1000) + " seconds for it to come back.");
    if (!FindAgain(drive, image, &info, &path)) {
      return Outcome(kExitWrongVersion,
                     "The drive did not come back after the update; it may need a power cycle.",
                     "", path);
    }
  }
  WatchSignalsAfterCommit();

  const std::string now = FieldText(info.strModel) + " " + FieldText(info.strVersion);
  if (on_reidentified_) on_reidentified_(path, FieldText(info.strModel), FieldText(info.strVersion));
  DriveOutcome done;
  done.path = path;
  done.new_version = FieldText(info.strVersion);
  // The drive must report the model and version parts of the image's field. Otherwise the outcome
  // is kExitWrongVersion, still carrying the version the drive now reports.
  if (FieldText(info.strModel) != ModelPart(image.strVersion) ||
      FieldText(info.strVersion) != VersionPart(image.strVersion)) {
    done.code = kExitWrongVersion;
    done.message = "After the update the drive reports \"" + now + "\", not the new \"" +
                   FieldText(image.strVersion) + "\".";
    return done;
  }
  progress_.Phase("done", "The drive reports its new firmware.");
  done.code = kExitOk;
  done.message = "Firmware updated: " + path + " now reports " + now + ".";
  return done;
}

bool DriveUpdate::FindAgain(const SurveyedDrive& drive, const ImageEntry& image, DriveInfo* info,
                            std::string* path) {
  const std::string& own = drive.entry.generic_path;
  // Nodes of other drives that have been there all along. One seen missing
  // has left the bus (another drive of the run restarting) and may come
  // back as anyone, this drive included.
  std::set<std::string> stayed = present_before_;
  // The drive's own node is removed so that it can be probed as a candidate when the drive
  // returns.
  stayed.erase(own);
  for (uint32_t waited = 0; waited < kComeBackLimitMs; waited += kComeBackPollMs) {
    SleepInSlices(env_.kernel, kComeBackPollMs, [this] { WatchSignalsAfterCommit(); });
    const std::vector<SgDeviceEntry> present = transport_.FindOpticalDrives();
    // A node that disappears is dropped for good, and from then on it is probed like any new node.
    for (auto it = stayed.begin(); it != stayed.end();) {
      const bool listed = std::any_of(present.begin(), present.end(), [&](const SgDeviceEntry& e) {
        return e.generic_path == *it;
      });
      it = listed ? std::next(it) : stayed.erase(it);
    }
    for (const SgDeviceEntry& entry : present) {
      if (stayed.count(entry.generic_path) > 0) continue;
      // Nodes that cannot be opened are skipped this round and retried in the next.
      if (transport_.Open(entry.generic_path, false, nullptr) != SgOpenResult::kOpened) continue;
      const DriveInfo candidate = IdentifyDrive(transport_);
      transport_.Close();
      // The same drive: vendor and product as before, the model of the
      // image, and a device node no other drive of this run has.
      if (candidate.strVendor == drive.info.strVendor &&
          candidate.strProduct == drive.info.strProduct &&
          FieldText(candidate.strModel) == ModelPart(image.strVersion) &&
          claims_.TryClaim(own, entry.generic_path)) {
        *info = candidate;
        *path = entry.generic_path;
        // The node is announced only when the drive came back under a different name.
        if (entry.generic_path != own) {
          progress_.Notice("The drive is back as " + DeviceLabel(entry) + ".");
        }
        return true;
      }
    }
  }
  // Reached after the 120 polls with no matching, unclaimed drive.
  return false;
}

}  // namespace odflash::cli
