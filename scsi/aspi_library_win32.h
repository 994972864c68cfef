// The ASPI for Win32 layer loaded at run time: WNASPI32.DLL exists only where
// an ASPI layer is installed, so the program must start without it.
#pragma once

#include "scsi/aspi_port.h"

namespace odflash {

class Win32AspiLibrary : public AspiLibrary {
 public:
  Win32AspiLibrary() = default;
  // Unloads the layer; the owner keeps this object for the whole run.
  ~Win32AspiLibrary() override;
  Win32AspiLibrary(const Win32AspiLibrary&) = delete;
  Win32AspiLibrary& operator=(const Win32AspiLibrary&) = delete;

  // The first call loads "WNASPI32.DLL" and looks up its six entry points in
  // the layer's documented order; only GetASPI32SupportInfo and
  // SendASPI32Command are needed, and Load is false without either of them.
  // Later calls return the first outcome without loading again.
  bool Load() override;
  // Both are 0 (no status, no adapter) unless Load succeeded.
  uint32_t GetASPI32SupportInfo() override;
  uint32_t SendASPI32Command(void* srb) override;

  // How many of the four optional entry points the layer exports (for the
  // Windows probes; the program does not use them).
  int optional_entry_points() const;

 private:
  using SupportInfoFn = unsigned long(__cdecl*)();
  using SendCommandFn = unsigned long(__cdecl*)(void*);
  using AnyFn = void (*)();

  bool tried_ = false;
  bool loaded_ = false;
  void* module_ = nullptr;
  SupportInfoFn support_info_ = nullptr;
  SendCommandFn send_command_ = nullptr;
  AnyFn optional_[4] = {};  // DLL version, get buffer, free buffer, translate address
};

}  // namespace odflash
