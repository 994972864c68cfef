#include "app/logic/signature_trust.h"

#include <cstdio>

namespace odflash {

namespace {

// Result codes of the system's check that mean the signed bytes changed.
constexpr uint32_t kBadDigest = 0x80096010u;         // the file's digest is not the signed one
constexpr uint32_t kHashValueIncorrect = 0x80091007u;  // the signed attributes' digest
constexpr uint32_t kBadSignature = 0x80090006u;      // the signer's signature value

}  // namespace

TrustVerdict VerdictOfTrustCode(uint32_t code) {
  switch (code) {
    case 0:
      return TrustVerdict::kTrusted;
    case kBadDigest:
    case kHashValueIncorrect:
    case kBadSignature:
      return TrustVerdict::kAltered;
    default:
      return TrustVerdict::kUntrusted;
  }
}

std::string TrustLogLine(const TrustResult& result) {
  const char* words = "not checked: the system has no signature check";
  switch (result.verdict) {
    case TrustVerdict::kTrusted:
      words = "intact, signer trusted";
      break;
    case TrustVerdict::kUntrusted:
      words = "intact, signer not trusted on this machine";
      break;
    case TrustVerdict::kAltered:
      words = "the file changed after signing";
      break;
    case TrustVerdict::kNotChecked:
      break;
  }
  char line[128];
  std::snprintf(line, sizeof line, "signature: %s (0x%08X)", words, result.code);
  return line;
}

}  // namespace odflash
