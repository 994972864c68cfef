// odflash update on one drive: the package checked, the drive chosen and
// asked about, then the drive's update (cli/drive_update.h) and its result.
// With --all the command goes to cli/update_all.cpp instead.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/drive_survey.h"
#include "cli/drive_update.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/odflash_cli.h"
#include "cli/package_load.h"
#include "cli/progress_output.h"
#include "package/drive_identity.h"

namespace odflash::cli {

namespace {

using nlohmann::json;

// The Windows program's question texts.
std::string FirstQuestion(const std::string& from, const std::string& to) {
  // The from text is the drive's firmware field and the to text is the image's version part, for
  // example "from Ver 1.00 to Ver 1.02".
  return "Do you want to update firmware from Ver " + from + " to Ver " + to + "? [y/N] ";
}
std::string SecondQuestion(const std::string& from, const std::string& to) {
  return "Are you sure to update firmware from\nVer " + from + " to Ver " + to + "? [y/N] ";
}

// Shows the DOS-only refusal as the program's own message.
class TextBox : public MessageBoxPort {
 public:
  // Always answers OK, so CheckDosOnlyModel goes on; the text is kept for Finish to report.
  int ShowMessageBox(const std::string& text, unsigned) override {
    shown = text;
    return kIdOk;
  }
  std::string shown;
};

class UpdateRun {
 public:
  // transport_ serves the survey, while the bare sg goes to DriveUpdate. The progress form prefers
  // JSON, then a bar on a terminal, then plain text.
  UpdateRun(const Options& options, Environment& env, SgIoSystem& sg)
      : o_(options), env_(env), transport_sg_(sg), transport_(sg, env.kernel) {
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
    // Closes the progress output first, so the result text never lands inside an open progress
    // line.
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
    return Finish(kExitInterrupted, InterruptedText(env_.stop.Last(), what));
  }

  const SurveyedDrive* ChooseDrive(const std::vector<const SurveyedDrive*>& candidates, int* code);
  int FlashAndConfirm(const SurveyedDrive& drive, const ImageEntry& image);

  const Options& o_;
  Environment& env_;
  SgIoSystem& transport_sg_;
  SgIoTransport transport_;
  LoadedPackage package_;
  std::unique_ptr<ProgressOutput> progress_;
};

// The order is battery, package, survey, candidate, DOS-only check, image, questions, then
// flashing. Every exit before FlashAndConfirm leaves the drive unwritten.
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
  // --device narrows the survey to the named drive, and a missing name gets its own message
  // instead of the generic no-drive text.
  if (!o_.device.empty()) {
    std::vector<SurveyedDrive> named;
    for (const SurveyedDrive& d : drives) {
      if (NamesDevice(d.entry, o_.device)) named.push_back(d);
    }
    if (named.empty()) return Finish(kExitNoDrive, "No optical drive at " + o_.device + ".");
    drives = named;
  }
  if (drives.empty()) return Finish(kExitNoDrive, kNoDriveText);

  // The pointers are taken after drives may have been replaced by the named copy, so they point
  // into the final vector; drives must not change afterwards.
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
    // The mismatch detail names every surveyed drive's model, joined by "; ".
    std::string seen;
    for (const SurveyedDrive& d : drives) {
      seen += (seen.empty() ? "" : "; ") + DeviceLabel(d.entry) + " is model \"" +
              FieldText(d.info.strModel) + "\"";
    }
    return Finish(kExitNoMatch, kMismatchText, seen);
  }

  int code = kExitOk;
  const SurveyedDrive* drive = ChooseDrive(candidates, &code);
  // A null result means ChooseDrive has already called Finish and set code.
  if (drive == nullptr) return code;

  TextBox box;
  if (!CheckDosOnlyModel(drive->info, box)) return Finish(kExitRefused, box.shown);

  // The image: the one named, or the highest version that fits.
  std::string offered;
  // Takes the version that --version names, or the highest one that fits. offered lists what the
  // package has for the error text.
  const ImageEntry* image = ChooseImage(package_.images, drive->info, o_.version, &offered);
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
    // The second question is asked only after a yes to the first.
    const bool yes = Ask(FirstQuestion(from, to)) && Ask(SecondQuestion(from, to));
    if (env_.stop.Count() > 0) return Interrupted("at the question");
    if (!yes) return Finish(kExitRefused, "Nothing was written.");
  }
  if (env_.stop.Count() > 0) return Interrupted("before the update began");
  return FlashAndConfirm(*drive, *image);
}

const SurveyedDrive* UpdateRun::ChooseDrive(const std::vector<const SurveyedDrive*>& candidates,
                                            int* code) {
  // A single candidate is taken without asking, even when input is not a terminal.
  if (candidates.size() == 1) return candidates[0];
  std::string list;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const SurveyedDrive& d = *candidates[i];
    list += "  " + std::to_string(i + 1) + ") " + DeviceLabel(d.entry) + "  " +
            FieldText(d.info.strVendor) + " " + FieldText(d.info.strProduct) + "  " +
            FieldText(d.info.strModel) + " " + FieldText(d.info.strVersion) + "\n";
  }
  // Without a terminal, several candidates end with a usage error that lists them for --device.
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
  // A failed read or a non-number gives 0 and is refused. atoi reads "2abc" as 2, and with three
  // candidates an answer of "3" picks candidates[2].
  const int choice = read ? std::atoi(answer.c_str()) : 0;
  if (choice < 1 || choice > static_cast<int>(candidates.size())) {
    *code = Finish(kExitRefused, "No drive was chosen; nothing was written.");
    return nullptr;
  }
  return candidates[static_cast<size_t>(choice - 1)];
}

int UpdateRun::FlashAndConfirm(const SurveyedDrive& drive, const ImageEntry& image) {
  // Only the chosen drive is claimed.
  DriveClaims claims;
  claims.Claim(drive.entry.generic_path);
  DriveUpdate update(o_, env_, transport_sg_, package_.file, package_.images, *progress_, claims);
  // Each time the update finds the drive again, a reidentified event reports its path, model and
  // firmware.
  update.OnReidentified([this](const std::string& path, const std::string& model,
                               const std::string& firmware) {
    Event({{"event", "reidentified"},
           {"device", path},
           {"model", model},
           {"firmware", firmware}});
  });
  const DriveOutcome outcome = update.Run(drive, image, true);
  return Finish(outcome.code, outcome.message, outcome.detail);
}

}  // namespace

int RunUpdate(const Options& options, Environment& env, SgIoSystem& sg) {
  // With --all, UpdateRun is never built, so no progress output is made here.
  if (options.all) return RunUpdateAll(options, env, sg);
  UpdateRun run(options, env, sg);
  return run.Run();
}

}  // namespace odflash::cli
