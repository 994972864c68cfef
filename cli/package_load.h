// The package check: the vendor's packaged updater opened, its checksum and
// image chain verified, with the Windows program's own messages.
#pragma once

#include <string>
#include <vector>

#include "package/package_format.h"
#include "package/package_reader.h"
#include "platform/stdio_file.h"

namespace odflash::cli {

constexpr char kCannotOpenFormat[] = "Can't Open %s ";
constexpr char kDamagedText[] = "This file maybe damage please get new one!";
constexpr char kNoDriveText[] = "CD-ROM/RW drive not found!!";
constexpr char kMismatchText[] = "Model name is mismatch!!";

struct LoadedPackage {
  StdioFile file;                  // stays open: the engine streams from it
  std::vector<ImageEntry> images;  // entry 0 is the last image of the file
  SignatureReport signature;       // signed or not; the signed digest's check
};

// "unsigned", or "signed, <digest check>: <its account>".
std::string SignatureText(const SignatureReport& signature);

// False with the message to show in *message (and *detail saying more).
bool LoadPackage(const std::string& path, LoadedPackage* package, std::string* message,
                 std::string* detail);

// The 4-character firmware version of a version text (its last four
// characters, all of it when shorter) and its 10-character model.
std::string VersionPart(const std::string& version_text);
std::string ModelPart(const std::string& version_text);

}  // namespace odflash::cli
