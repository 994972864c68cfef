// What the system says about the program's own signature. A signed
// odflash.exe asks before it offers any update: a signature whose digest no
// longer matches the file (the package was changed after signing) makes
// the file damaged; a signature that is intact but whose signer this
// machine does not trust is no reason to refuse (the machine's owner
// decides trust), and only goes into the log.
// Production: app/logic/win32_signature_trust.h (WinVerifyTrust); tests: a
// fake.
#pragma once

#include <cstdint>
#include <string>

namespace odflash {

enum class TrustVerdict {
  kTrusted,     // intact, and the signer is trusted here
  kUntrusted,   // intact as far as the system tells, signer not trusted
  kAltered,     // the file or its signature changed after signing
  kNotChecked,  // the system has no signature check
};

struct TrustResult {
  TrustVerdict verdict = TrustVerdict::kNotChecked;
  uint32_t code = 0;  // the system's result code
};

class SignatureTrustPort {
 public:
  virtual ~SignatureTrustPort() = default;
  virtual TrustResult VerifyFile(const std::string& path) = 0;
};

// The verdict for a result code of the system's signature check: 0 is
// trusted; a digest or a signature value that does not match is altered;
// everything else (unknown or untrusted root, expired, revoked, no
// signature the system understands) is untrusted.
TrustVerdict VerdictOfTrustCode(uint32_t code);

// One line for the log: "signature: <verdict> (0x%08X)".
std::string TrustLogLine(const TrustResult& result);

}  // namespace odflash
