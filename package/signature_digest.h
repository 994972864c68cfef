// Whether the digest that a signature carries still matches the file.
//
// The signed digest covers the file up to its certificate table, less the
// CheckSum field and the security directory entry (the three words signing
// rewrites). The signature structure holds that digest, with the name of its
// algorithm, inside the content that the signer signed. A file changed after
// signing (an image byte altered and the checksum word re-balanced) no
// longer matches. Whether the signer is trusted is not this check's
// business: the machine's owner decides trust.
//
// The Linux build checks with OpenSSL; the Windows build of the tools does
// not check (the updater itself asks the system, which also decides trust).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/pe_signature.h"

namespace odflash {

enum class DigestCheck {
  kMatches,           // the file's digest is the signed one, and the signer's
                      // signature over it is intact
  kMismatch,          // the file changed after signing
  kSignatureBroken,   // the digest in the structure is not what was signed
  kUnreadable,        // no signature structure that can be read
  kNotChecked,        // this build does not check signatures
};

const char* DigestCheckName(DigestCheck check);

// True for the results that mean the file is not what was signed.
inline bool DigestRefusesFile(DigestCheck check) {
  return check == DigestCheck::kMismatch || check == DigestCheck::kSignatureBroken ||
         check == DigestCheck::kUnreadable;
}

// `data` is the whole file, `size` its length, `layout` what
// ReadPeSignatureLayout found for it (kSigned). `detail` (optional) receives
// a one-line account (the algorithm, or what did not match).
DigestCheck CheckSignatureDigest(const uint8_t* data, size_t size, const PeSignatureLayout& layout,
                                 std::string* detail = nullptr);

}  // namespace odflash
