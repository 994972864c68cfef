#include <windows.h>
// The structures of the trust call come from the compiler's own header.
#include <wintrust.h>

#include <vector>

#include "app/logic/win32_signature_trust.h"
#include "platform/win32_system_library.h"

namespace odflash {

namespace {

// The action "verify a file's signature the way the system's own loader
// dialogs do" (Authenticode policy).
const GUID kGenericVerifyV2 = {0x00AAC56B, 0xCD44, 0x11D0,
                               {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

typedef LONG(WINAPI* WinVerifyTrustFunction)(HWND, GUID*, LPVOID);

class Library {
 public:
  explicit Library(const char* name) : module_(LoadSystemLibrary(name)) {}
  ~Library() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

}  // namespace

TrustResult Win32SignatureTrust::VerifyFile(const std::string& path) {
  TrustResult result;
  Library wintrust("WINTRUST.DLL");
  if (wintrust.get() == nullptr) return result;
  WinVerifyTrustFunction verify = reinterpret_cast<WinVerifyTrustFunction>(
      reinterpret_cast<void*>(::GetProcAddress(wintrust.get(), "WinVerifyTrust")));
  if (verify == nullptr) return result;

  const int wide_length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (wide_length <= 0) return result;
  std::vector<wchar_t> wide(static_cast<size_t>(wide_length));
  ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), wide_length);

  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = wide.data();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  // No network: an unknown signer is looked up in what the machine has.
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = kGenericVerifyV2;
  const LONG code = verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  result.code = static_cast<uint32_t>(code);
  result.verdict = VerdictOfTrustCode(result.code);
  return result;
}

}  // namespace odflash
