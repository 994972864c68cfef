/*
 * Turns each DigestCheck result into a short lowercase label; a value outside the enumeration
 * leaves the switch and gets "unknown".
 */
#include "package/signature_digest.h"

namespace odflash {

const char* DigestCheckName(DigestCheck check) {
  switch (check) {
    case DigestCheck::kMatches:
      return "digest matches";
    case DigestCheck::kMismatch:
      return "digest mismatch";
    case DigestCheck::kSignatureBroken:
      return "signature broken";
    case DigestCheck::kUnreadable:
      return "signature unreadable";
    case DigestCheck::kNotChecked:
      return "not checked";
  }
  return "unknown";
}

}  // namespace odflash
