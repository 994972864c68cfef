// The Windows build of the tools carries no hashing library: it reports the
// signature's digest as not checked. The updater asks the system instead.
#include "package/signature_digest.h"

namespace odflash {

DigestCheck CheckSignatureDigest(const uint8_t*, size_t, const PeSignatureLayout&,
                                 std::string* detail) {
  if (detail != nullptr) *detail = "this build does not check signatures";
  return DigestCheck::kNotChecked;
}

}  // namespace odflash
