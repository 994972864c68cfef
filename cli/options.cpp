// The command line, parsed by CLI11. CLI11 reports through exceptions: this
// file (alone in the program) is built with them, and every one is caught
// here and turned into a ParseOutcome.
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "cli/exit_codes.h"

namespace odflash::cli {

namespace {

// Shown at the top of the help text; the footer set just below adds the table of exit codes under
// the help.
constexpr char kDescription[] =
    "odflash updates the firmware of an optical drive from the vendor's packaged\n"
    "updater (odflash.exe with its package appended), through the Linux SCSI\n"
    "generic driver (SG_IO). The drive is opened exclusively for the update;\n"
    "vendor commands need root or the CAP_SYS_RAWIO capability.";

}  // namespace

// Builds a fresh CLI11 app on each call and binds every option straight into a field of *options.
// Because the bindings write as parsing goes, *options may be partly filled when kUsage comes
// back.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args, Options* options,
                              std::string* text) {
  CLI::App app(kDescription, "odflash");
  app.footer(ExitCodeTable());
  // A positive count in CLI11 asks for exactly that many subcommands, so only one of the three
  // checks at the end can come out true.
  app.require_subcommand(1);

  CLI::App* drives = app.add_subcommand("drives", "List every optical drive and its firmware");
  drives->add_flag("--json", options->json, "One JSON object on standard output");
  // The empty group keeps the option out of the help listing, while it still parses normally.
  drives->add_option("--replay", options->replay, "Answer commands from a trace FILE")
      ->group("");  // for developers: a recorded session as a fixture

  CLI::App* check = app.add_subcommand(
      "check", "Check a package: its images, and which connected drives each one fits");
  // PACKAGE is positional, and required() turns its absence into a parse error reported as kUsage.
  check->add_option("PACKAGE", options->package, "The vendor's packaged updater")->required();
  check->add_flag("--json", options->json, "One JSON object on standard output");
  check->add_option("--replay", options->replay, "Answer commands from a trace FILE")->group("");

  CLI::App* update = app.add_subcommand("update", "Update a drive's firmware from a package");
  update->add_option("PACKAGE", options->package, "The vendor's packaged updater")->required();
  CLI::Option* device =
      update->add_option("--device", options->device,
                         "The drive to update (/dev/sgN or /dev/srN) when several match");
  CLI::Option* all =
      update->add_flag("--all", options->all,
                       "Update every drive the package fits, all at once (one thread and "
                       "one handle per drive); a summary table gives each drive's result");
  // Giving both --all and --device is a parse error.
  all->excludes(device);
  update->add_option("--version", options->version,
                     "The image to flash: its 4-character version or whole version text "
                     "(default: the highest)");
  update->add_flag("--4k", options->mode_4k, "Send the update order in mode 0x40");
  update->add_flag("--yes", options->yes, "Answer both questions with yes (unattended runs)");
  update->add_flag("--no-commit", options->no_commit,
                   "Write, read back and compare everything, but never send the update "
                   "order: nothing is programmed");
  update->add_flag("--json", options->json, "One JSON event per line on standard output");
  update->add_option("--trace", options->trace,
                     "Write one JSON line per SCSI command into FILE");
  update->add_flag("--force-battery", options->force_battery,
                   "Update even when the machine runs on battery power");
  update->add_option("--replay", options->replay, "Answer commands from a trace FILE")
      ->group("")
      ->excludes(all);  // a trace is one drive's session

  // CLI11's vector overload takes its arguments from the back of the list, so the list is handed
  // over reversed to keep the user's order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    *text = app.help();
    return ParseOutcome::kDone;
  } catch (const CLI::CallForAllHelp&) {
    *text = app.help("", CLI::AppFormatMode::All);
    return ParseOutcome::kDone;
  } catch (const CLI::ParseError& error) {
    // CLI11's own message, such as a missing PACKAGE, is prefixed with the program name and
    // followed by a hint.
    std::ostringstream message;
    message << "odflash: " << error.what() << "\nRun with --help for more information.\n";
    *text = message.str();
    return ParseOutcome::kUsage;
  }
  // Command keeps its default of kDrives unless one of these matches, and since exactly one
  // subcommand is required, one of them does.
  if (drives->parsed()) options->command = Command::kDrives;
  if (check->parsed()) options->command = Command::kCheck;
  if (update->parsed()) options->command = Command::kUpdate;
  return ParseOutcome::kRun;
}

}  // namespace odflash::cli
