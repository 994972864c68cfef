// The trace reader of the Linux program: any text loaded as a recorded
// session, then replayed the way a session starts (drives listed, one
// opened, identified) and a chunk written and read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/sg_trace.h"
#include "package/drive_identity.h"
#include "scsi/drive_commands.h"
#include "scsi/sg_io_transport_linux.h"
#include "sim/fakes/fake_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace odflash;
  cli::ReplaySgIo replay;
  std::string error;
  if (!replay.Load(std::string(reinterpret_cast<const char*>(data), size), &error)) return 0;
  sim::FakeKernel kernel;
  SgIoTransport transport(replay, kernel);
  const std::vector<SgDeviceEntry> drives = transport.FindOpticalDrives();
  const std::string path = drives.empty() ? std::string("/dev/sg1") : drives.front().generic_path;
  std::string message;
  if (transport.Open(path, true, &message) != SgOpenResult::kOpened) return 0;
  IdentifyDrive(transport);
  uint8_t chunk[1024] = {};
  for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<uint8_t>(i);
  WriteBufferCommand(transport, chunk, 0, sizeof chunk, 0);
  ReadBufferCommand(transport, chunk, 0, sizeof chunk, 0);
  (void)replay.diverged();
  return 0;
}
