// odflash update --all: every drive the package fits, updated at once. Each
// drive runs on its own thread with its own handle and its own view of the
// package, so a failure on one never stops or touches another; each drive's
// update order goes out only after its own transfer verified (the engine's
// rule, per drive). One progress lane per drive, then a summary table.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/drive_survey.h"
#include "cli/drive_update.h"
#include "cli/exit_codes.h"
#include "cli/json_text.h"
#include "cli/odflash_cli.h"
#include "cli/package_load.h"
#include "cli/progress_board.h"
#include "package/drive_identity.h"
#include "package/memory_file.h"

namespace odflash::cli {

namespace {

using nlohmann::json;

// One drive of the run: what was planned and how it ended.
struct Row {
  // Points into the const vector that Run gets from SurveyDrives. That vector must stay unchanged
  // until Summary returns, or every row's pointer dangles.
  const SurveyedDrive* drive = nullptr;
  const ImageEntry* image = nullptr;  // null: nothing to run (the outcome says why)
  DriveOutcome outcome;
};

// Threads joined on every path out.
class JoiningThreads {
 public:
  // Joins on destruction, so an early return or an exception never destroys a joinable
  // std::thread, which would call std::terminate.
  ~JoiningThreads() { JoinAll(); }
  // The thread starts running as soon as it is emplaced; nothing waits for a later call.
  void Start(std::function<void()> work) { threads_.emplace_back(std::move(work)); }
  void JoinAll() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  std::vector<std::thread> threads_;
};

// Holds the sleep inhibitor only for this object's lifetime. It releases only when Acquire
// reported success, so a failed acquire is never released.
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

// Pads on the right and never truncates. Pad("sg1", 5) gives "sg1  ", while a text of width or
// longer comes back unchanged.
std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

class UpdateAllRun {
 public:
  UpdateAllRun(const Options& options, Environment& env, SgIoSystem& sg)
      : o_(options), env_(env), sg_(sg), console_(env.console) {}

  int Run();

 private:
  // Human text goes to standard error in JSON mode, so standard output carries nothing but JSON
  // lines.
  void Say(const std::string& text) {
    if (o_.json) console_.Err(text);
    else console_.Out(text);
  }
  void Event(const json& event) {
    if (o_.json) console_.Out(JsonText(event) + "\n");
  }
  // Returns the code unchanged for the caller to return. In JSON mode the message becomes a result
  // event; otherwise success goes to standard output and failure to standard error, prefixed
  // "odflash: " with the detail indented below it.
  int Finish(int code, const std::string& message, const std::string& detail = "") {
    if (o_.json) {
      Event({{"event", "result"},
             {"exit_code", code},
             {"outcome", OutcomeName(code)},
             {"message", message},
             {"detail", detail}});
    } else if (code == kExitOk) {
      console_.Out(message + "\n");
    } else {
      console_.Err("odflash: " + message + "\n" + (detail.empty() ? "" : "  " + detail + "\n"));
    }
    return code;
  }
  // A failed read counts as no. Only the five listed spellings count as yes, so "y " or "yep" is a
  // no.
  bool Ask(const std::string& question) {
    Say(question);
    std::string answer;
    if (!console_.ReadLine(&answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
  }
  bool Consent(const std::vector<Row>& rows, int* code);
  void UpdateAll(std::vector<Row>& rows);
  int Summary(const std::vector<Row>& rows);

  const Options& o_;
  Environment& env_;
  SgIoSystem& sg_;
  // Say, Event, Finish and Ask all write through this member, never straight to env.console.
  LockedConsole console_;
  // Filled by LoadPackage in Run. Its images back every row.image pointer, and its file is read
  // once more in UpdateAll.
  LoadedPackage package_;
};

int UpdateAllRun::Run() {
  std::string detail;
  // Checked before the package loads or any drive is surveyed; --force-battery skips the check.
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

  SgIoTransport survey_transport(sg_, env_.kernel);
  const std::vector<SurveyedDrive> drives = SurveyDrives(survey_transport);
  if (drives.empty()) return Finish(kExitNoDrive, kNoDriveText);

  std::vector<Row> rows;
  for (const SurveyedDrive& d : drives) {
    // Unidentified drives and drives that no image fits get no row at all, so they never appear in
    // the plan or the summary.
    if (!d.identified || CountMatchingImages(d.info, package_.images.data(),
                                             static_cast<int>(package_.images.size())) == 0) {
      continue;
    }
    Row row;
    row.drive = &d;
    row.outcome.path = d.entry.generic_path;
    std::string offered;
    // Captures the DOS-only refusal instead of showing it and always answers OK, so the refusal
    // text becomes this row's message.
    class Silent : public MessageBoxPort {
     public:
      int ShowMessageBox(const std::string& text, unsigned) override {
        shown = text;
        return kIdOk;
      }
      std::string shown;
    } box;
    // A refused row, like one with no image of the asked version, keeps image null. It is still
    // listed and is counted as failed in Summary.
    if (!CheckDosOnlyModel(d.info, box)) {
      row.outcome.code = kExitRefused;
      row.outcome.message = box.shown;
    } else if ((row.image = ChooseImage(package_.images, d.info, o_.version, &offered)) ==
               nullptr) {
      row.outcome.code = kExitNoMatch;
      row.outcome.message = "The package has no image of version \"" + o_.version +
                            "\" for this drive; it offers: " + offered;
    }
    rows.push_back(row);
  }
  // The first drive with a permission error wins, then the first busy drive; only when neither
  // exists is the result a plain mismatch.
  if (rows.empty()) {
    for (const SurveyedDrive& d : drives) {
      if (d.permission) return Finish(kExitPermission, d.error);
    }
    for (const SurveyedDrive& d : drives) {
      if (d.busy) return Finish(kExitBusy, d.error);
    }
    return Finish(kExitNoMatch, kMismatchText);
  }

  std::string plan = "Drives to update:\n";
  for (const Row& row : rows) {
    const SurveyedDrive& d = *row.drive;
    plan += "  " + DeviceLabel(d.entry) + "  " + FieldText(d.info.strVendor) + " " +
            FieldText(d.info.strProduct) + "  " + FieldText(d.info.strModel) + " " +
            FieldText(d.info.strVersion) + " -> " +
            (row.image ? VersionPart(row.image->strVersion) : "(" + row.outcome.message + ")") +
            "\n";
    // In JSON mode, rows without an image report a null version.
    Event({{"event", "drive"},
           {"device", d.entry.generic_path},
           {"vendor", FieldText(d.info.strVendor)},
           {"product", FieldText(d.info.strProduct)},
           {"model", FieldText(d.info.strModel)},
           {"firmware", FieldText(d.info.strVersion)},
           {"version", row.image ? json(VersionPart(row.image->strVersion)) : json()}});
  }
  Say(plan);

  int code = kExitOk;
  // When Consent returns false, Finish has already run and code holds its exit code.
  if (!Consent(rows, &code)) return code;
  UpdateAll(rows);
  return Summary(rows);
}

bool UpdateAllRun::Consent(const std::vector<Row>& rows, int* code) {
  if (!o_.yes) {
    if (!console_.InputIsTerminal()) {
      *code = Finish(kExitRefused,
                     "Nothing was written: there is no terminal to ask on. Add --yes for an "
                     "unattended update.");
      return false;
    }
    size_t runnable = 0;
    // Counts only rows that will run. With three rows, one of them refused, the questions say 2
    // drives while the plan above lists 3.
    for (const Row& row : rows) runnable += row.image != nullptr ? 1 : 0;
    const std::string n = std::to_string(runnable);
    const bool yes = Ask("Do you want to update the firmware of these " + n + " drives? [y/N] ") &&
                     Ask("Are you sure to update the firmware of " + n + " drives at once? [y/N] ");
    // Checked after the questions, so a stop signal during a question reports an interruption
    // rather than a refusal.
    if (env_.stop.Count() > 0) {
      *code = Finish(kExitInterrupted, InterruptedText(env_.stop.Last(), "at the question"));
      return false;
    }
    if (!yes) {
      *code = Finish(kExitRefused, "Nothing was written.");
      return false;
    }
  }
  // Checked again with --yes too, where no question was asked.
  if (env_.stop.Count() > 0) {
    *code = Finish(kExitInterrupted, InterruptedText(env_.stop.Last(), "before the update began"));
    return false;
  }
  return true;
}

void UpdateAllRun::UpdateAll(std::vector<Row>& rows) {
  // The verified package once in memory: each thread reads it through its
  // own MemoryFile, never through one shared file position.
  std::vector<uint8_t> bytes(static_cast<size_t>(package_.file.Size()));
  uint32_t got = 0;
  // A short or failed read marks every runnable row as a package failure. Rows already refused
  // keep their own outcome, and no thread starts.
  if (!package_.file.Seek(0) ||
      !package_.file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &got) ||
      got != bytes.size()) {
    for (Row& row : rows) {
      if (row.image == nullptr) continue;
      row.outcome.code = kExitPackage;
      row.outcome.message = "The package could not be read again; nothing was written.";
    }
    return;
  }

  Inhibition inhibition(env_.inhibitor);
  std::string note;
  // Sleep is held off only when programming will commit. A failed hold is a note, not an error,
  // and the update goes on.
  if (!o_.no_commit &&
      !inhibition.Acquire("Updating the firmware of " + std::to_string(rows.size()) + " drives",
                          &note)) {
    Say("Sleep and shutdown are not held off: " + note + "\n");
  }

  std::vector<std::string> labels;
  std::vector<std::string> devices;
  // Every planned drive's path is claimed before any thread starts, including rows that will not
  // run. The one DriveClaims is then shared by all DriveUpdate instances.
  DriveClaims claims;
  for (const Row& row : rows) {
    labels.push_back(DeviceLabel(row.drive->entry));
    devices.push_back(row.drive->entry.generic_path);
    claims.Claim(row.drive->entry.generic_path);
  }
  ProgressForm form = ProgressForm::kPlain;
  if (o_.json) form = ProgressForm::kJson;
  else if (console_.OutputIsTerminal()) form = ProgressForm::kBar;
  // Lane i belongs to rows[i], because labels and devices are built in row order.
  ProgressBoard board(form, console_, env_.kernel, labels, devices);

  {
    // The block ends only after the destructor joins every thread. That makes board.Close and
    // Summary wait for all drives, and the references the lambdas capture stay valid.
    JoiningThreads threads;
    for (size_t i = 0; i < rows.size(); ++i) {
      // A row with nothing to run gets its reason on its lane and no thread.
      if (rows[i].image == nullptr) {
        board.Lane(i).Notice(OutcomeName(rows[i].outcome.code) + std::string(": ") +
                             rows[i].outcome.message);
        continue;
      }
      // Each thread writes only rows[i]. The vector is never resized while threads run, so the
      // reference stays valid.
      threads.Start([this, &rows, &board, &claims, &bytes, i] {
        Row& row = rows[i];
        // Each thread gets its own read position over the shared bytes, which no thread writes.
        MemoryFile file(bytes.data(), bytes.size());
        ProgressOutput& lane = board.Lane(i);
        DriveUpdate update(o_, env_, sg_, file, package_.images, lane, claims);
        // Replaces the outcome set during planning with the drive's real result.
        row.outcome = update.Run(*row.drive, *row.image, false);
        lane.Notice(std::string(row.outcome.code == kExitOk ? "done: " : "failed: ") +
                    row.outcome.message);
      });
    }
  }
  board.Close();
}

int UpdateAllRun::Summary(const std::vector<Row>& rows) {
  // Counts every row that did not end OK, including rows refused or unmatched before any thread
  // ran.
  int failed = 0;
  json list = json::array();
  std::vector<std::vector<std::string>> cells = {{"Drive", "Old", "New", "Result"}};
  for (const Row& row : rows) {
    const SurveyedDrive& d = *row.drive;
    const DriveOutcome& o = row.outcome;
    if (o.code != kExitOk) ++failed;
    const std::string old_version = FieldText(d.info.strVersion);
    const std::string new_version = o.new_version.empty() ? "-" : o.new_version;
    std::string result = OutcomeName(o.code);
    if (o.code != kExitOk) result += ": " + o.message + (o.detail.empty() ? "" : " (" + o.detail + ")");
    else if (o_.no_commit) result += ": rehearsed, nothing programmed";
    // The arrow shows where the drive was found after the update, when that path differs from the
    // surveyed one.
    cells.push_back({DeviceLabel(d.entry) + (o.path != d.entry.generic_path ? " -> " + o.path : ""),
                     old_version, new_version, result});
    list.push_back({{"device", d.entry.generic_path},
                    {"now_at", o.path},
                    {"old_version", old_version},
                    {"new_version", o.new_version.empty() ? json() : json(o.new_version)},
                    {"exit_code", o.code},
                    {"outcome", OutcomeName(o.code)},
                    {"message", o.message},
                    {"detail", o.detail}});
  }
  Event({{"event", "summary"}, {"drives", list}});
  // Only the first three columns are padded; Result is last and is left as it stands. The widths
  // include the header, so Drive is at least 5 wide.
  std::vector<size_t> width(4, 0);
  for (const auto& line : cells) {
    for (size_t c = 0; c < 3; ++c) width[c] = std::max(width[c], line[c].size());
  }
  std::string table;
  for (const auto& line : cells) {
    table += Pad(line[0], width[0]) + "  " + Pad(line[1], width[1]) + "  " +
             Pad(line[2], width[2]) + "  " + line[3] + "\n";
  }
  Say(table);

  const std::string total = std::to_string(rows.size());
  // Success needs every row OK. Otherwise a failure such as "1 of 3 drives were not updated" sends
  // the reader to the table.
  if (failed == 0) {
    return Finish(kExitOk, o_.no_commit ? "All " + total + " drives rehearsed." :
                                          "All " + total + " drives updated.");
  }
  return Finish(kExitSomeDrivesFailed, std::to_string(failed) + " of " + total +
                                           " drives were not updated; the table says why.");
}

}  // namespace

int RunUpdateAll(const Options& options, Environment& env, SgIoSystem& sg) {
  UpdateAllRun run(options, env, sg);
  return run.Run();
}

}  // namespace odflash::cli
