// Dispatch, and the two commands that only look: drives and check.
#include "cli/odflash_cli.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli/drive_survey.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/package_load.h"
#include "cli/sg_trace.h"
#include "package/drive_identity.h"

namespace odflash::cli {

namespace {

using nlohmann::json;

// device is always present and block_device is null when there is none. The identity keys appear
// only for identified drives, and error is null rather than absent when empty.
json DriveJson(const SurveyedDrive& d) {
  json j = {{"device", d.entry.generic_path},
            {"block_device", d.entry.block_path.empty() ? json() : json(d.entry.block_path)}};
  if (d.identified) {
    j["vendor"] = FieldText(d.info.strVendor);
    j["product"] = FieldText(d.info.strProduct);
    j["revision"] = FieldText(d.info.strRevision);
    j["model"] = FieldText(d.info.strModel);
    j["firmware"] = FieldText(d.info.strVersion);
  }
  j["error"] = d.error.empty() ? json() : json(d.error);
  return j;
}

std::string DriveText(const SurveyedDrive& d) {
  std::string text = DeviceLabel(d.entry) + "\n";
  if (d.identified) {
    text += "  vendor    " + FieldText(d.info.strVendor) + "\n";
    text += "  product   " + FieldText(d.info.strProduct) + "\n";
    text += "  revision  " + FieldText(d.info.strRevision) + "\n";
    text += "  model     " + FieldText(d.info.strModel) + "\n";
    text += "  firmware  " + FieldText(d.info.strVersion) + "\n";
  }
  if (!d.error.empty()) text += "  error     " + d.error + "\n";
  return text;
}

// Exit code of a survey that found drives it could not ask.
int SurveyCode(const std::vector<SurveyedDrive>& drives) {
  // Permission outranks busy: one drive refused and another busy gives 7, not 8; with neither the
  // survey exits 0.
  for (const SurveyedDrive& d : drives) {
    if (d.permission) return kExitPermission;
  }
  for (const SurveyedDrive& d : drives) {
    if (d.busy) return kExitBusy;
  }
  return kExitOk;
}

// CheckDosOnlyModel gets a message box that answers OK without showing anything, so this only
// reports; true when that check returns false.
bool IsDosOnlyBelowThreshold(const DriveInfo& drive) {
  class Silent : public MessageBoxPort {
   public:
    int ShowMessageBox(const std::string&, unsigned) override { return kIdOk; }
  } silent;
  return !CheckDosOnlyModel(drive, silent);
}

}  // namespace

int RunOdflash(const std::vector<std::string>& args, Environment& env) {
  Options options;
  std::string text;
  // Help or version text goes to standard output with 0; a usage error goes to standard error with
  // 2.
  switch (ParseCommandLine(args, &options, &text)) {
    case ParseOutcome::kDone:
      env.console.Out(text);
      return kExitOk;
    case ParseOutcome::kUsage:
      env.console.Err(text);
      return kExitUsage;
    case ParseOutcome::kRun:
      break;
  }

  // The port is chained: the system, replaced by a replay when asked, then wrapped by tracing, so
  // a trace also records a replayed session.
  SgIoSystem* sg = &env.sg;
  ReplaySgIo replay;
  if (!options.replay.empty()) {
    std::ifstream in(options.replay);
    std::stringstream content;
    content << in.rdbuf();
    std::string error;
    // `!in` catches a file that could not be opened; error stays empty then, so the message has no
    // suffix.
    if (!in || !replay.Load(content.str(), &error)) {
      env.console.Err("odflash: cannot replay " + options.replay +
                      (error.empty() ? "" : ": " + error) + "\n");
      return kExitUsage;
    }
    sg = &replay;
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Declared before `tracing` so the tracer is destroyed first and never writes to a closed file.
  std::unique_ptr<std::FILE, FileCloser> trace_file;
  std::unique_ptr<TracingSgIo> tracing;
  if (!options.trace.empty()) {
    trace_file.reset(std::fopen(options.trace.c_str(), "w"));
    if (!trace_file) {
      env.console.Err("odflash: cannot write the trace file " + options.trace + "\n");
      return kExitUsage;
    }
    tracing = std::make_unique<TracingSgIo>(*sg, trace_file.get());
    sg = tracing.get();
  }

  // Stays 1 only if the command matches no case.
  int code = kExitFailure;
  switch (options.command) {
    case Command::kDrives: code = RunDrives(options, env, *sg); break;
    case Command::kCheck: code = RunCheck(options, env, *sg); break;
    case Command::kUpdate: code = RunUpdate(options, env, *sg); break;
  }
  // A replay divergence is reported but does not change the exit code.
  if (replay.diverged()) {
    env.console.Err("odflash: the session left its trace: " + replay.divergence() + "\n");
  }
  return code;
}

int RunDrives(const Options& options, Environment& env, SgIoSystem& sg) {
  SgIoTransport transport(sg, env.kernel);
  const std::vector<SurveyedDrive> drives = SurveyDrives(transport);
  if (options.json) {
    json list = json::array();
    for (const SurveyedDrive& d : drives) list.push_back(DriveJson(d));
    env.console.Out(JsonText(json{{"drives", list}}) + "\n");
  } else if (drives.empty()) {
    env.console.Err(std::string(kNoDriveText) + "\n");
  } else {
    for (const SurveyedDrive& d : drives) env.console.Out(DriveText(d));
  }
  // No drives exits 4 even in JSON mode, where an empty list is still printed.
  if (drives.empty()) return kExitNoDrive;
  return SurveyCode(drives);
}

int RunCheck(const Options& options, Environment& env, SgIoSystem& sg) {
  LoadedPackage package;
  std::string message;
  std::string detail;
  // Drives are surveyed only for a sound package; otherwise drives stay empty and no image can
  // fit.
  const bool sound = LoadPackage(options.package, &package, &message, &detail);
  std::vector<SurveyedDrive> drives;
  if (sound) {
    SgIoTransport transport(sg, env.kernel);
    drives = SurveyDrives(transport);
  }

  if (options.json) {
    json out = {{"package", options.package}, {"sound", sound}};
    if (!sound) {
      out["message"] = message;
      out["detail"] = detail;
    }
    json images = json::array();
    for (size_t i = 0; i < package.images.size(); ++i) {
      const ImageEntry& image = package.images[i];
      json fits = json::array();
      for (const SurveyedDrive& d : drives) {
        // Unidentified drives are skipped, since there is no identity to match the image against.
        if (!d.identified || !ImageMatchesDrive(image, d.info)) continue;
        fits.push_back({{"device", d.entry.generic_path},
                        {"firmware", FieldText(d.info.strVersion)},
                        {"dos_only", IsDosOnlyBelowThreshold(d.info)}});
      }
      images.push_back({{"index", i},
                        {"version_text", FieldText(image.strVersion)},
                        {"model", ModelPart(image.strVersion)},
                        {"version", VersionPart(image.strVersion)},
                        {"size", image.dwSize},
                        {"offset", image.dwOffset},
                        {"fits", fits}});
    }
    // The signature block is written whether or not the package is sound.
    out["signature"] = {{"state", SignatureStateName(package.signature.extent.signature)},
                        {"digest", DigestCheckName(package.signature.digest)},
                        {"detail", package.signature.detail}};
    out["images"] = images;
    json list = json::array();
    for (const SurveyedDrive& d : drives) list.push_back(DriveJson(d));
    out["drives"] = list;
    env.console.Out(JsonText(out) + "\n");
  } else if (!sound) {
    env.console.Err(message + "\n" + (detail.empty() ? "" : "(" + detail + ")\n"));
  } else {
    std::string text = options.package + ": sound, " + std::to_string(package.images.size()) +
                       (package.images.size() == 1 ? " image\n" : " images\n");
    text += "  signature: " + SignatureText(package.signature) + "\n";
    for (size_t i = 0; i < package.images.size(); ++i) {
      const ImageEntry& image = package.images[i];
      // An image line longer than 159 bytes is cut short by snprintf.
      char line[160];
      std::snprintf(line, sizeof line, "  image %zu: model \"%s\" version \"%s\" (%u bytes)\n", i,
                    ModelPart(image.strVersion).c_str(), VersionPart(image.strVersion).c_str(),
                    image.dwSize);
      text += line;
      bool any = false;
      for (const SurveyedDrive& d : drives) {
        if (!d.identified || !ImageMatchesDrive(image, d.info)) continue;
        any = true;
        text += "    fits " + DeviceLabel(d.entry) + ", now at " + FieldText(d.info.strVersion);
        text += IsDosOnlyBelowThreshold(d.info) ? " (DOS only: This drive must be updated in DOS !!)\n"
                                                : "\n";
      }
      if (!any) text += "    fits no connected drive\n";
    }
    // The no-drive text is appended to the report instead of going to standard error as in
    // RunDrives.
    if (drives.empty()) text += std::string(kNoDriveText) + "\n";
    for (const SurveyedDrive& d : drives) {
      if (!d.error.empty()) text += "  " + d.error + "\n";
    }
    env.console.Out(text);
  }
  // Only the package decides the code; drive errors and images that fit no drive still exit 0.
  return sound ? kExitOk : kExitPackage;
}

}  // namespace odflash::cli
