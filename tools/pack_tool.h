// odflash-pack: the packaging tool's commands. Each returns the process exit
// code and prints its own one-line error to stderr.
#pragma once

#include <string>
#include <vector>

namespace odflash::pack {

// Exit codes of odflash-pack (documented in its --help).
enum ExitCode {
  kExitOk = 0,       // done; for list and verify: the package is sound
  kExitRefused = 1,  // damaged package, or input the tool refuses
  kExitUsage = 2,    // bad command line
  kExitIo = 3,       // a file could not be read or written
};

constexpr const char kToolName[] = "odflash-pack";

// Parses the command line and runs one command.
int RunPackTool(int argc, char** argv);

int RunCreate(const std::string& output, const std::string& stub,
              const std::vector<std::string>& images);
int RunList(const std::string& package, bool json);
int RunVerify(const std::string& package);
int RunExtract(const std::string& package, const std::string& index_text,
               const std::string& output);

// "odflash-pack: <message>" on stderr.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace odflash::pack
