// The whole stack under the flash engine, for tests and the benchmark:
// command builders -> ScsiTransport -> fake ASPI layer or fake pass-through
// -> one VirtualDrive, on a fake kernel whose clock never waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_engine.h"
#include "flash/progress_sink.h"
#include "package/memory_file.h"
#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_aspi.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/fakes/scripted_message_box.h"
#include "sim/virtual_drive.h"

namespace odflash::flashtest {

enum class Backend { kAspi, kPassThrough };

const char* BackendName(Backend backend);

sim::DriveIdentity TestDriveIdentity();

class FlashStack {
 public:
  explicit FlashStack(Backend backend, sim::DriveIdentity identity = TestDriveIdentity());
  FlashStack(const FlashStack&) = delete;
  FlashStack& operator=(const FlashStack&) = delete;

  sim::FakeKernel kernel;
  sim::VirtualDrive drive;
  sim::FakeAspi aspi;
  sim::FakePassThrough pass_through;
  sim::ScriptedMessageBox boxes;
  ScsiTransport transport;
  int devices_found = 0;
};

// Records what the engine shows.
class RecordingSink : public ProgressSink {
 public:
  void SetStatusText(const std::string& text) override { lines.push_back(text); }
  void SetBarPosition(int position) override { bars.push_back(position); }
  std::vector<std::string> lines;
  std::vector<int> bars;
};

constexpr char kTestVersion[] = "K52R-T    116B";

// A plain image of `size` bytes: pseudo-random bytes from `seed` (no 1024-byte
// chunk all zeros, no two chunks alike) with the version record at offset
// 80 when the image is long enough to hold it.
std::vector<uint8_t> MakePlainImage(uint32_t size, uint32_t seed = 1,
                                    const std::string& version = kTestVersion);

// XORs every little-endian word counted from the image's first byte with the
// package key, a last partial word with its low key bytes.
std::vector<uint8_t> Scramble(const std::vector<uint8_t>& plain);

// A package file in memory holding images at chosen places, as the engine
// reads it through the open executable.
struct TestPackage {
  std::vector<uint8_t> bytes;
  std::vector<ImageEntry> entries;
  MemoryFile file() const { return MemoryFile(bytes.data(), bytes.size()); }
};

// One image, scrambled, behind a 12-byte stand-in for the executable and its
// terminator, followed by its size word and an adjustment word.
TestPackage SingleImagePackage(const std::vector<uint8_t>& plain, const std::string& version = kTestVersion);

// The drive's trace as (kind, offset, length) with the update order's mode.
struct TracedCommand {
  sim::CommandKind kind;
  uint32_t offset;
  uint32_t length;
  uint8_t mode;
  bool good;  // good status and completed
};
std::vector<TracedCommand> TracedCommands(const sim::VirtualDrive& drive);

}  // namespace odflash::flashtest
