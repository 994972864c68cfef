// SignatureTrustPort bound to WinVerifyTrust, loaded at run time from
// WINTRUST.DLL in the system directory (never by bare name: the program runs
// elevated). A system without it (early Windows 95) reports kNotChecked.
// Implemented in signature_trust_win32.cpp (Windows build only).
#pragma once

#include "app/logic/signature_trust.h"

namespace odflash {

class Win32SignatureTrust : public SignatureTrustPort {
 public:
  TrustResult VerifyFile(const std::string& path) override;
};

}  // namespace odflash
