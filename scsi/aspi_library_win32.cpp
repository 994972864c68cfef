#include "scsi/aspi_library_win32.h"

#include <windows.h>

namespace odflash {
namespace {

// GetProcAddress returns a generic function pointer; going through the
// no-argument form is how a function pointer changes type without a warning.
template <typename Fn>
Fn EntryPoint(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace

Win32AspiLibrary::~Win32AspiLibrary() {
  if (module_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(module_));
  }
}

bool Win32AspiLibrary::Load() {
  if (tried_) {
    return loaded_;
  }
  tried_ = true;
  HMODULE module = ::LoadLibraryA("WNASPI32.DLL");
  if (module == nullptr) {
    return false;
  }
  module_ = module;
  support_info_ = EntryPoint<SupportInfoFn>(module, "GetASPI32SupportInfo");
  send_command_ = EntryPoint<SendCommandFn>(module, "SendASPI32Command");
  optional_[0] = EntryPoint<AnyFn>(module, "GetASPI32DLLVersion");
  optional_[1] = EntryPoint<AnyFn>(module, "GetASPI32Buffer");
  optional_[2] = EntryPoint<AnyFn>(module, "FreeASPI32Buffer");
  optional_[3] = EntryPoint<AnyFn>(module, "TranslateASPI32Address");
  // A layer without both entry points cannot discover anything; it stays
  // loaded (the handle is kept for the run either way) but is not used.
  loaded_ = support_info_ != nullptr && send_command_ != nullptr;
  return loaded_;
}

uint32_t Win32AspiLibrary::GetASPI32SupportInfo() {
  return loaded_ ? static_cast<uint32_t>(support_info_()) : 0;
}

uint32_t Win32AspiLibrary::SendASPI32Command(void* srb) {
  return loaded_ ? static_cast<uint32_t>(send_command_(srb)) : 0;
}

int Win32AspiLibrary::optional_entry_points() const {
  int count = 0;
  for (AnyFn fn : optional_) {
    count += fn != nullptr ? 1 : 0;
  }
  return count;
}

}  // namespace odflash
