// odflash update: the package checked, the drive chosen and asked about,
// the image streamed through the flash engine behind the update guard, and
// the drive identified again once it has programmed itself.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>

#include "cli/drive_survey.h"
#include "cli/engine_progress.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/odflash_cli.h"
#include "cli/package_load.h"
#include "cli/progress_output.h"
#include "cli/update_guard.h"
#include "flash/flash_engine.h"
#include "package/drive_identity.h"

namespace odflash::cli {

namespace {

using nlohmann::json;

constexpr uint32_t kComeBackLimitMs = 120000;
constexpr uint32_t kComeBackPollMs = 1000;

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

// The Windows program's question texts.
std::string FirstQuestion(const std::string& from, const std::string& to) {
  return "Do you want to update firmware from Ver " + from + " to Ver " + to + "? [y/N] ";
}
std::string SecondQuestion(const std::string& from, const std::string& to) {
  return "Are you sure to update firmware from\nVer " + from + " to Ver " + to + "? [y/N] ";
}

// Shows the DOS-only refusal as the program's own message.
class TextBox : public MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned) override {
    shown = text;
    return kIdOk;
  }
  std::string shown;
};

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

class UpdateRun {
 public:
  UpdateRun(const Options& options, Environment& env, SgIoSystem& sg)
      : o_(options), env_(env), transport_(sg, env.kernel) {
    ProgressForm form = ProgressForm::kPlain;
    if (o_.json) form = ProgressForm::kJson;
    else if (env_.console.OutputIsTerminal()) form = ProgressForm::kBar;
    progress_ = MakeProgressOutput(form, env_.console, env_.kernel);
  }

  int Run();

 private:
  // Human text: standard output, or standard error when it carries JSON.
  void Say(const std::string& text) {
    if (o_.json) env_.console.Err(text);
    else env_.console.Out(text);
  }
  void Event(const json& event) {
    if (o_.json) env_.console.Out(JsonText(event) + "\n");
  }
  int Finish(int code, const std::string& message, const std::string& detail = "") {
    progress_->Close();
    if (o_.json) {
      Event({{"event", "result"},
             {"exit_code", code},
             {"outcome", OutcomeName(code)},
             {"message", message},
             {"detail", detail}});
    } else if (code == kExitOk) {
      env_.console.Out(message + "\n");
    } else {
      env_.console.Err("odflash: " + message + "\n" + (detail.empty() ? "" : "  " + detail + "\n"));
    }
    return code;
  }
  bool Ask(const std::string& question) {
    if (o_.json) env_.console.Err(question);
    else env_.console.Out(question);
    std::string answer;
    if (!env_.console.ReadLine(&answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
  }
  int Interrupted(const std::string& what) {
    return Finish(kExitInterrupted,
                  std::string("Interrupted by ") + SignalName(env_.stop.Last()) + " " + what +
                      ": nothing was programmed.");
  }
  // Tells the user, once per signal, why the program does not stop.
  void WatchSignalsAfterCommit() {
    const int count = env_.stop.Count();
    if (count <= signals_seen_) return;
    signals_seen_ = count;
    progress_->Notice(std::string("Received ") + SignalName(env_.stop.Last()) +
                      ": the drive is programming its new firmware; stopping now could leave it "
                      "unusable, so odflash keeps waiting for it.");
  }

  const SurveyedDrive* ChooseDrive(const std::vector<const SurveyedDrive*>& candidates, int* code);
  int FlashAndConfirm(const SurveyedDrive& drive, const ImageEntry& image);
  int Reidentify(const SurveyedDrive& drive, const ImageEntry& image);
  bool FindAgain(const SurveyedDrive& drive, const ImageEntry& image, DriveInfo* info,
                 std::string* path);

  const Options& o_;
  Environment& env_;
  SgIoTransport transport_;
  LoadedPackage package_;
  std::unique_ptr<ProgressOutput> progress_;
  int signals_seen_ = 0;
};

int UpdateRun::Run() {
  std::string detail;
  if (!o_.force_battery && env_.power.OnBattery(&detail)) {
    return Finish(kExitOnBattery,
                  "The machine runs on battery power; a drive that loses power while it "
                  "programs its firmware may never start again. Connect the mains and retry, "
                  "or use --force-battery.",
                  detail);
  }

  std::string message;
  if (!LoadPackage(o_.package, &package_, &message, &detail)) {
    return Finish(kExitPackage, message, detail);
  }

  progress_->Phase("identify", "Looking for optical drives.");
  std::vector<SurveyedDrive> drives = SurveyDrives(transport_);
  if (!o_.device.empty()) {
    std::vector<SurveyedDrive> named;
    for (const SurveyedDrive& d : drives) {
      if (NamesDevice(d.entry, o_.device)) named.push_back(d);
    }
    if (named.empty()) return Finish(kExitNoDrive, "No optical drive at " + o_.device + ".");
    drives = named;
  }
  if (drives.empty()) return Finish(kExitNoDrive, kNoDriveText);

  std::vector<const SurveyedDrive*> candidates;
  for (const SurveyedDrive& d : drives) {
    if (d.identified &&
        CountMatchingImages(d.info, package_.images.data(), static_cast<int>(package_.images.size())) > 0) {
      candidates.push_back(&d);
    }
  }
  if (candidates.empty()) {
    for (const SurveyedDrive& d : drives) {
      if (d.permission) return Finish(kExitPermission, d.error);
    }
    for (const SurveyedDrive& d : drives) {
      if (d.busy) return Finish(kExitBusy, d.error);
    }
    std::string seen;
    for (const SurveyedDrive& d : drives) {
      seen += (seen.empty() ? "" : "; ") + DeviceLabel(d.entry) + " is model \"" +
              FieldText(d.info.strModel) + "\"";
    }
    return Finish(kExitNoMatch, kMismatchText, seen);
  }

  int code = kExitOk;
  const SurveyedDrive* drive = ChooseDrive(candidates, &code);
  if (drive == nullptr) return code;

  TextBox box;
  if (!CheckDosOnlyModel(drive->info, box)) return Finish(kExitRefused, box.shown);

  // The image: the one named, or the highest version that fits.
  const ImageEntry* image = nullptr;
  std::string offered;
  for (const ImageEntry& candidate : package_.images) {
    if (!ImageMatchesDrive(candidate, drive->info)) continue;
    offered += (offered.empty() ? "" : ", ") + VersionPart(candidate.strVersion);
    if (!o_.version.empty()) {
      if (image == nullptr && (FieldText(candidate.strVersion) == o_.version ||
                               VersionPart(candidate.strVersion) == o_.version)) {
        image = &candidate;
      }
    } else if (image == nullptr ||
               VersionPart(candidate.strVersion) > VersionPart(image->strVersion)) {
      image = &candidate;
    }
  }
  if (image == nullptr) {
    return Finish(kExitNoMatch,
                  "The package has no image of version \"" + o_.version + "\" for model \"" +
                      FieldText(drive->info.strModel) + "\".",
                  "It offers: " + offered);
  }

  const std::string from = FieldText(drive->info.strVersion);
  const std::string to = VersionPart(image->strVersion);
  Event({{"event", "drive"},
         {"device", drive->entry.generic_path},
         {"vendor", FieldText(drive->info.strVendor)},
         {"product", FieldText(drive->info.strProduct)},
         {"model", FieldText(drive->info.strModel)},
         {"firmware", from}});
  Event({{"event", "image"},
         {"version_text", FieldText(image->strVersion)},
         {"version", to},
         {"size", image->dwSize}});
  Say("Drive:       " + DeviceLabel(drive->entry) + "\n" +
      "Vendor:      " + FieldText(drive->info.strVendor) + "\n" +
      "Product:     " + FieldText(drive->info.strProduct) + "\n" +
      "Current:     " + FieldText(drive->info.strModel) + " " + from + "\n" +
      "New:         " + FieldText(image->strVersion) + "\n");

  if (!o_.yes) {
    if (!env_.console.InputIsTerminal()) {
      return Finish(kExitRefused,
                    "Nothing was written: there is no terminal to ask on. Add --yes for an "
                    "unattended update.");
    }
    const bool yes = Ask(FirstQuestion(from, to)) && Ask(SecondQuestion(from, to));
    if (env_.stop.Count() > 0) return Interrupted("at the question");
    if (!yes) return Finish(kExitRefused, "Nothing was written.");
  }
  if (env_.stop.Count() > 0) return Interrupted("before the update began");
  return FlashAndConfirm(*drive, *image);
}

const SurveyedDrive* UpdateRun::ChooseDrive(const std::vector<const SurveyedDrive*>& candidates,
                                            int* code) {
  if (candidates.size() == 1) return candidates[0];
  std::string list;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const SurveyedDrive& d = *candidates[i];
    list += "  " + std::to_string(i + 1) + ") " + DeviceLabel(d.entry) + "  " +
            FieldText(d.info.strVendor) + " " + FieldText(d.info.strProduct) + "  " +
            FieldText(d.info.strModel) + " " + FieldText(d.info.strVersion) + "\n";
  }
  if (!env_.console.InputIsTerminal()) {
    *code = Finish(kExitUsage, "Several drives fit the package; name one with --device:",
                   "\n" + list);
    return nullptr;
  }
  Say("Several drives fit the package:\n" + list);
  if (o_.json) env_.console.Err("Which drive? [1-" + std::to_string(candidates.size()) + "] ");
  else env_.console.Out("Which drive? [1-" + std::to_string(candidates.size()) + "] ");
  std::string answer;
  const bool read = env_.console.ReadLine(&answer);
  if (env_.stop.Count() > 0) {
    *code = Interrupted("at the question");
    return nullptr;
  }
  const int choice = read ? std::atoi(answer.c_str()) : 0;
  if (choice < 1 || choice > static_cast<int>(candidates.size())) {
    *code = Finish(kExitRefused, "No drive was chosen; nothing was written.");
    return nullptr;
  }
  return candidates[static_cast<size_t>(choice - 1)];
}

int UpdateRun::FlashAndConfirm(const SurveyedDrive& drive, const ImageEntry& image) {
  std::string message;
  switch (transport_.Open(drive.entry.generic_path, true, &message)) {
    case SgOpenResult::kOpened: break;
    case SgOpenResult::kPermission: return Finish(kExitPermission, message);
    case SgOpenResult::kBusy: return Finish(kExitBusy, message);
    case SgOpenResult::kMissing: return Finish(kExitNoDrive, message);
    case SgOpenResult::kOtherError: return Finish(kExitFailure, message);
  }

  Inhibition inhibition(env_.inhibitor);
  std::string note;
  if (!o_.no_commit &&
      !inhibition.Acquire("Updating the firmware of " + drive.entry.generic_path, &note)) {
    progress_->Notice("Sleep and shutdown are not held off: " + note);
  }

  UpdateGuard guard(transport_, env_.stop, o_.no_commit);
  EngineKernel engine_kernel(env_.kernel, guard, [this] { WatchSignalsAfterCommit(); });
  EngineProgress sink(*progress_, image.dwSize, kFlashChunkSize, o_.no_commit);
  FlashContext context(package_.file, guard, engine_kernel);
  context.m_Images = package_.images.data();
  context.m_nImages = static_cast<int>(package_.images.size());
  context.m_strNewVersion = image.strVersion;
  context.m_pProgress = &sink;
  if (o_.mode_4k) context.firstArgument = std::string(kMode4kArgument);

  char text[200];
  std::snprintf(text, sizeof text,
                "Writing %u bytes in %u chunks of %u bytes into the drive's buffer, reading "
                "each one back and comparing it.",
                image.dwSize, sink.state().chunks, kFlashChunkSize);
  progress_->Phase("transfer", text);
  transport_.ClearLastFailure();
  const uint8_t result = FlashImage(context);
  if (guard.committed()) WatchSignalsAfterCommit();

  if (guard.interrupted() && !guard.committed()) {
    transport_.Close();
    return Interrupted("before the update order");
  }
  const SgAttemptReport& failure = transport_.last_failure();
  std::string detail = failure.outcome == SgOutcome::kGood ? "" : failure.text;
  if (result != FLASH_OK && failure.outcome == SgOutcome::kPermission) {
    return Finish(kExitPermission, failure.text);
  }
  const std::string nothing = " The update order was not sent: nothing was programmed.";
  switch (result) {
    case FLASH_OK: break;
    case FLASH_WRITE_ERROR: return Finish(kExitWrite, "BUFFER WRITE ERROR!!" + nothing, detail);
    case FLASH_READ_ERROR: return Finish(kExitReadBack, "BUFFER READ ERROR!!" + nothing, detail);
    case FLASH_COMPARE_ERROR:
      return Finish(kExitCompare, "BIOS DATA COMPARE ERROR!!" + nothing,
                    "a chunk read back differed from the chunk written");
    case FLASH_UPDATE_ERROR:
      return Finish(kExitUpdateOrder, "BIOS UPDATE ERROR!! The drive refused the update order.",
                    detail);
    case FLASH_ALIGN_ERROR:
    case FLASH_EMPTY_IMAGE: return Finish(kExitPackage, kDamagedText);
    default: return Finish(kExitFailure, "The chosen image was not found in the package.");
  }

  if (o_.no_commit) {
    transport_.Close();
    progress_->Phase("done", "Rehearsal finished.");
    return Finish(kExitOk,
                  "Rehearsal finished: every chunk was written, read back and compared equal; "
                  "the update order was not sent, nothing was programmed.");
  }
  return Reidentify(drive, image);
}

int UpdateRun::Reidentify(const SurveyedDrive& drive, const ImageEntry& image) {
  progress_->Phase("reidentify", "Identifying the drive again.");
  transport_.ClearLastFailure();
  DriveInfo info = IdentifyDrive(transport_);
  std::string path = drive.entry.generic_path;
  const SgOutcome outcome = transport_.last_failure().outcome;
  transport_.Close();
  if (outcome == SgOutcome::kGone || outcome == SgOutcome::kNotOpen) {
    progress_->Notice("The drive left the bus while it restarts (USB drives do); waiting up to " +
                      std::to_string(kComeBackLimitMs / 1000) + " seconds for it to come back.");
    if (!FindAgain(drive, image, &info, &path)) {
      return Finish(kExitWrongVersion,
                    "The drive did not come back after the update; it may need a power cycle.");
    }
  }
  WatchSignalsAfterCommit();

  const std::string now = FieldText(info.strModel) + " " + FieldText(info.strVersion);
  Event({{"event", "reidentified"},
         {"device", path},
         {"model", FieldText(info.strModel)},
         {"firmware", FieldText(info.strVersion)}});
  if (FieldText(info.strModel) != ModelPart(image.strVersion) ||
      FieldText(info.strVersion) != VersionPart(image.strVersion)) {
    return Finish(kExitWrongVersion,
                  "After the update the drive reports \"" + now + "\", not the new \"" +
                      FieldText(image.strVersion) + "\".");
  }
  progress_->Phase("done", "The drive reports its new firmware.");
  return Finish(kExitOk, "Firmware updated: " + path + " now reports " + now + ".");
}

bool UpdateRun::FindAgain(const SurveyedDrive& drive, const ImageEntry& image, DriveInfo* info,
                          std::string* path) {
  for (uint32_t waited = 0; waited < kComeBackLimitMs; waited += kComeBackPollMs) {
    SleepInSlices(env_.kernel, kComeBackPollMs, [this] { WatchSignalsAfterCommit(); });
    for (const SgDeviceEntry& entry : transport_.FindOpticalDrives()) {
      if (transport_.Open(entry.generic_path, false, nullptr) != SgOpenResult::kOpened) continue;
      const DriveInfo candidate = IdentifyDrive(transport_);
      transport_.Close();
      // The same drive: vendor and product as before, the model of the image.
      if (candidate.strVendor == drive.info.strVendor &&
          candidate.strProduct == drive.info.strProduct &&
          FieldText(candidate.strModel) == ModelPart(image.strVersion)) {
        *info = candidate;
        *path = entry.generic_path;
        if (entry.generic_path != drive.entry.generic_path) {
          progress_->Notice("The drive is back as " + DeviceLabel(entry) + ".");
        }
        return true;
      }
    }
  }
  return false;
}

}  // namespace

int RunUpdate(const Options& options, Environment& env, SgIoSystem& sg) {
  UpdateRun run(options, env, sg);
  return run.Run();
}

}  // namespace odflash::cli
