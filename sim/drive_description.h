// The drives of a simulated machine, described in a small text file shared
// by the tests, the simulated ASPI layer and the demo. One record a line,
// '#' starts a comment; values are bare words or quoted strings (\\, \" and
// \xHH escapes, so identity fields may hold any byte). Integers are decimal
// or 0x-hexadecimal.
//
//   aspi    [present=yes|no] [status=N] [adapters=N]
//   adapter index=N [name="..."] [inquiry=ok|fail]
//   drive   adapter=N target=N [lun=N] [type=N] [vendor="..."] [product="..."]
//           [revision="..."] [model="..."] [version="..."] [latency_us=N]
//           [path="..."] [open_error=N] [state="..."] [completion=now|later]
//   fault   drive=N kind=K effect=E [first=N] [times=N] [offset=N]
//           [key=N] [asc=N] [ascq=N] [byte=first|last|N]
//
// aspi: whether the layer is installed, the status and the adapter count
// that its support-info call reports (default: installed, status 1, and one
// more adapter than the highest adapter number used). adapter: the host
// adapter inquiry (name up to 16 bytes; inquiry=fail makes it fail). drive:
// one device at adapter/target/lun; type is INQUIRY byte 0 (default 5,
// CD-ROM); the identity fields are padded with spaces to 8/16/4/10/4 bytes
// and may not be longer; path is the pass-through device path (default
// \\.\CdRom<n>, n counting CD-ROM drives), open_error a system error code
// with which opening that path fails (0: it opens); state names the file that
// keeps the drive's programmed firmware between processes; completion says
// when the simulated ASPI layer finishes the drive's requests: now (before
// SendASPI32Command returns, the default) or later (from another thread,
// which then signals the request's event). fault: applies to
// the drive-th drive line (from 0); kind is inquiry, vendor_info, write, read,
// update or other; effect is check, not_ready, unit_attention, corrupt or
// hang; first (from 1), times (-1: for ever) and offset (the chunk's buffer
// offset, -1: any) as in Fault; key/asc/ascq only with effect=check (default
// 04/44/00); byte only with effect=corrupt: the byte it inverts, the first
// the host examines (default), the last, or the N-th of the data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/virtual_drive.h"

namespace odflash::sim {

struct AspiSetup {
  bool present = true;
  uint8_t status = 0x01;
  int adapters = -1;  // -1: derived from the adapters and drives described
};

struct AdapterSetup {
  int line = 0;
  uint8_t index = 0;
  std::string name;
  bool inquiry_ok = true;
};

// When the simulated ASPI layer completes a drive's execute requests.
enum class DriveCompletion { kNow, kLater };

struct DriveSetup {
  int line = 0;
  uint8_t adapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  DriveIdentity identity;  // padded
  uint32_t latency_us = 0;
  std::string path;
  uint32_t open_error = 0;
  std::string state_file;
  DriveCompletion completion = DriveCompletion::kNow;
};

struct FaultSetup {
  int line = 0;
  size_t drive = 0;  // index into DriveDescription::drives
  Fault fault;
};

struct DriveDescription {
  bool has_aspi_line = false;
  AspiSetup aspi;
  std::vector<AdapterSetup> adapters;
  std::vector<DriveSetup> drives;  // in file order
  std::vector<FaultSetup> faults;
};

// False with *error ("line N: ...", the first fault found) when the text is
// not a valid description; *out is then empty.
bool ParseDriveDescription(const std::string& text, DriveDescription* out, std::string* error);
bool LoadDriveDescription(const std::string& path, DriveDescription* out, std::string* error);

// The description written back in the file format; parsing it gives the
// same description (line numbers aside).
std::string FormatDriveDescription(const DriveDescription& description);

// The adapter count the ASPI layer reports.
int AspiAdapterCount(const DriveDescription& description);
// The adapter line for `index`, or null when none was written (the adapter
// then answers its inquiry with an empty name).
const AdapterSetup* FindAdapter(const DriveDescription& description, uint8_t index);

// One virtual drive per drive line, in file order, with its latency (run
// through `delay`) and faults.
std::vector<std::unique_ptr<VirtualDrive>> BuildDrives(const DriveDescription& description,
                                                       std::function<void(uint32_t)> delay);

const char* CommandKindName(CommandKind kind);
const char* FaultEffectName(FaultEffect effect);
const char* DriveCompletionName(DriveCompletion completion);

}  // namespace odflash::sim
