// The ASPI for Win32 layer as the device layer sees it: the library loaded at
// run time and its two entry points. Production: scsi/aspi_library_win32.cpp
// (WNASPI32.DLL through LoadLibraryA); tests: sim/fake_aspi.h.
#pragma once

#include <cstdint>

namespace odflash {

class AspiLibrary {
 public:
  virtual ~AspiLibrary() = default;
  // Loads the layer once and looks up its entry points. False when the
  // library cannot be loaded or lacks GetASPI32SupportInfo or
  // SendASPI32Command. Later calls return the first outcome.
  virtual bool Load() = 0;
  virtual uint32_t GetASPI32SupportInfo() = 0;
  // `srb` points to one of the request layouts of request_block.h; the
  // layer may complete it later from another thread, signalling the event in
  // SRB_PostProc when SRB_EVENT_NOTIFY is set.
  virtual uint32_t SendASPI32Command(void* srb) = 0;
};

}  // namespace odflash
