/*
 * Opens a vendor package, verifies it with VerifyPackage, and turns each failure into the message
 * the Windows updater shows. It also holds small helpers that format the signature result and
 * split a version text into its version and model.
 */
#include "cli/package_load.h"

#include <cstdio>

#include "package/drive_identity.h"
#include "package/package_reader.h"

namespace odflash::cli {

bool LoadPackage(const std::string& path, LoadedPackage* package, std::string* message,
                 std::string* detail) {
  // On an open failure nothing more is tried, and detail is cleared so a caller never shows a
  // stale account.
  if (!package->file.Open(path)) {
    char text[4200];
    std::snprintf(text, sizeof text, kCannotOpenFormat, path.c_str());
    *message = text;
    detail->clear();
    return false;
  }
  std::string reason;
  const PackageCheck check =
      VerifyPackage(package->file, &package->images, &reason, nullptr, &package->signature);
  if (check == PackageCheck::kSound) return true;
  if (check == PackageCheck::kCannotRead) {
    char text[4200];
    std::snprintf(text, sizeof text, kCannotOpenFormat, path.c_str());
    *message = text;
  } else {
    *message = kDamagedText;
  }
  *detail = reason;
  package->file.Close();
  return false;
}

std::string SignatureText(const SignatureReport& signature) {
  const SignatureState state = signature.extent.signature;
  if (state != SignatureState::kSigned) return SignatureStateName(state);
  std::string text = std::string("signed, ") + DigestCheckName(signature.digest);
  // An empty detail drops the ": " part, giving just "signed, <digest check>".
  return signature.detail.empty() ? text : text + ": " + signature.detail;
}

std::string VersionPart(const std::string& version_text) {
  const std::string text = FieldText(version_text);
  // A text no longer than kVersionSize comes back whole instead of reaching substr with a negative
  // start.
  return text.size() <= kVersionSize ? text : text.substr(text.size() - kVersionSize);
}

std::string ModelPart(const std::string& version_text) {
  return FieldText(version_text).substr(0, kModelSize);
}

}  // namespace odflash::cli
