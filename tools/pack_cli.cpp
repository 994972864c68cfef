/*
 * Turns the odflash-pack command line into one of its four commands. RunPackTool answers --help
 * first and picks the command by the first word. SplitArguments then uses CLI11 to sort the
 * remaining words into -o, --json and operands. Each command checks its own operand count before
 * its Run function is called. Every command-line mistake goes through UsageError, which prints one
 * line and returns exit code 2.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/pack_tool.h"

namespace odflash::pack {

namespace {

// Printed to stdout for --help or -h; the exit codes it lists are the values of ExitCode in
// pack_tool.h.
const char kUsage[] =
    "usage:\n"
    "  odflash-pack create -o OUT STUB IMAGE...\n"
    "      Builds a packaged updater OUT: the updater executable STUB with the\n"
    "      plain firmware IMAGE files appended in the order given (the last one\n"
    "      given is entry 0). Each image needs its version record at offset 80,\n"
    "      or the tag \"Divevura\" at 0xFFD0 and the record at 0xFFE0.\n"
    "      The stub's PE CheckSum is written as 0 (Windows does not check it for\n"
    "      programs, and signing then leaves the word sum balanced); a stub that\n"
    "      is already signed is refused: create first, then sign the result.\n"
    "  odflash-pack list [--json] PACKAGE\n"
    "      Checksum state and, per entry, index, file offset, size, version text\n"
    "      and where its version record was found.\n"
    "  odflash-pack verify PACKAGE\n"
    "      Checks the word sum and the image chain as the updater does, and says\n"
    "      whether the file is signed; the Linux build checks that the signed\n"
    "      digest matches the file (the Windows build does not check it).\n"
    "  odflash-pack extract PACKAGE INDEX -o OUT\n"
    "      Writes the image of entry INDEX (0 = last in the file), descrambled.\n"
    "  odflash-pack --help\n"
    "\n"
    "Output files are written whole or not at all.\n"
    "\n"
    "exit codes:\n"
    "  0  done (list, verify: the package is sound)\n"
    "  1  damaged package, or input refused\n"
    "  2  bad command line\n"
    "  3  a file could not be read or written\n";

int UsageError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Returns kExitUsage, so a caller can report the mistake and fail in a single return statement.
int UsageError(const char* format, ...) {
  std::fprintf(stderr, "%s: ", kToolName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, " (try '%s --help')\n", kToolName);
  return kExitUsage;
}

// The arguments of one command: options taken out, operands in order.
struct Arguments {
  std::string output;
  // Set from the option's count, so that an -o given with an empty value can be told apart from no
  // -o at all.
  bool has_output = false;
  bool json = false;
  std::vector<std::string> operands;
};

// Parses the words after the command name with CLI11. Options may stand
// anywhere among the operands, "--" ends the options. Returns kExitOk or the
// usage error's code; every mistake is one line that names it.
int SplitArguments(int argc, char** argv, bool allow_output, bool allow_json, Arguments* args) {
  // argv[1] is the command name, and RunPackTool has already checked that it exists.
  const std::string command = argv[1];
  CLI::App app(command, command);
  app.set_help_flag();  // --help is answered before parsing, with the full usage
  app.allow_extras();   // unknown options are named below, in our words
  app.positionals_at_end(false);
  CLI::Option* output = nullptr;
  if (allow_output) {
    // The Throw policy turns a second -o into a parse error, so one value can never silently win
    // over the other.
    output = app.add_option("-o", args->output)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }
  if (allow_json) app.add_flag("--json", args->json);
  // A positional named "operands" collects the non-option words in the order they appear.
  app.add_option("operands", args->operands);

  std::vector<std::string> words(argv + 2, argv + argc);
  // A flag takes no value ("--json=yes" is a mistake, not a yes).
  for (const std::string& word : words) {
    // Words after "--" are operands, so a "--json=x" that follows "--" is a file name, not an
    // option.
    if (word == "--") break;
    if (word.rfind("--json=", 0) == 0) {
      return UsageError("unknown option '%s' for %s", word.c_str(), command.c_str());
    }
  }
  // CLI11's vector form of parse reads from the back of the vector; without the reversal the
  // operands would come out backwards.
  std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
  try {
    app.parse(words);
  } catch (const CLI::ArgumentMismatch&) {
    // "-o" twice, or "-o" as the last word.
    if (output != nullptr && output->count() > 1) return UsageError("-o given twice");
    return UsageError("-o needs a file name");
  } catch (const CLI::ParseError& error) {
    // Any other CLI11 error is shown with CLI11's own text.
    return UsageError("%s", error.what());
  }
  // What CLI11 did not take: words after "--" (operands, whatever they look
  // like) and unknown options.
  bool options_end = false;
  // Example: "list -x pkg" fails with unknown option '-x', while "list -- -x" takes "-x" as the
  // package. A lone "-" stays an operand, because the option test needs more than one character.
  for (const std::string& extra : app.remaining()) {
    if (!options_end && extra == "--") {
      options_end = true;
    } else if (!options_end && extra.size() > 1 && extra[0] == '-') {
      return UsageError("unknown option '%s' for %s", extra.c_str(), command.c_str());
    } else {
      args->operands.push_back(extra);
    }
  }
  args->has_output = output != nullptr && output->count() > 0;
  // An -o with an empty value parses without error but names no file, so it is refused like a
  // missing value.
  if (args->has_output && args->output.empty()) return UsageError("-o needs a file name");
  return kExitOk;
}

}  // namespace

void PrintError(const char* format, ...) {
  std::fprintf(stderr, "%s: ", kToolName);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

int RunPackTool(int argc, char** argv) {
  // A --help or -h anywhere before "--" wins over everything else, even an unknown command or bad
  // options; after "--" it is just an operand.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  // An empty command line is a usage error and does not print the help.
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  Arguments args;
  if (command == "create") {
    // A nonzero rc means the error has already been printed, so it is passed on unchanged as the
    // exit code.
    if (int rc = SplitArguments(argc, argv, true, false, &args)) return rc;
    if (!args.has_output) return UsageError("create needs -o OUT");
    if (args.operands.size() < 2) return UsageError("create needs a stub and at least one image");
    // The first operand is the stub, and every later one is an image, kept in command-line order.
    const std::vector<std::string> images(args.operands.begin() + 1, args.operands.end());
    return RunCreate(args.output, args.operands[0], images);
  }
  if (command == "list") {
    if (int rc = SplitArguments(argc, argv, false, true, &args)) return rc;
    if (args.operands.size() != 1) return UsageError("list needs exactly one package");
    return RunList(args.operands[0], args.json);
  }
  if (command == "verify") {
    if (int rc = SplitArguments(argc, argv, false, false, &args)) return rc;
    if (args.operands.size() != 1) return UsageError("verify needs exactly one package");
    return RunVerify(args.operands[0]);
  }
  if (command == "extract") {
    if (int rc = SplitArguments(argc, argv, true, false, &args)) return rc;
    if (!args.has_output) return UsageError("extract needs -o OUT");
    if (args.operands.size() != 2) return UsageError("extract needs a package and an index");
    return RunExtract(args.operands[0], args.operands[1], args.output);
  }
  return UsageError("unknown command '%s'", command.c_str());
}

}  // namespace odflash::pack
