/*
 * Builds test fixtures: a simulated stack wired to one virtual drive through either back end,
 * deterministic plain images, single-image scrambled packages, and a decoder that turns the
 * drive's trace back into offsets, lengths and modes.
 */
#include "tests/flash/flash_stack.h"

#include <random>

namespace odflash::flashtest {

namespace {

// Scramble uses this word's bytes low byte first, one for each byte position modulo 4.
constexpr uint32_t kKey = 0x4B7D2E19u;  // the package key, written out here on purpose

void PutWord(std::vector<uint8_t>& bytes, uint32_t word) {
  // Little-endian, low byte first.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

}  // namespace

const char* BackendName(Backend backend) {
  return backend == Backend::kAspi ? "Aspi" : "PassThrough";
}

sim::DriveIdentity TestDriveIdentity() {
  sim::DriveIdentity identity;
  identity.vendor = "TESTVEND";
  identity.product = "CD-RW TEST DRIVE";
  identity.revision = "1.00";
  identity.model = "K52R-T    ";
  identity.version = "115K";
  return identity;
}

// Members are built in declaration order, so kernel and drive exist before the fakes that take
// them, and transport comes last.
FlashStack::FlashStack(Backend backend, sim::DriveIdentity identity)
    : drive(std::move(identity)),
      aspi(kernel),
      pass_through(kernel),
      transport(kernel, aspi, pass_through, boxes) {
  // The drive is registered only with the fake for the chosen back end, and the kernel reports the
  // matching platform.
  if (backend == Backend::kAspi) {
    kernel.SetPlatformId(kPlatformWin32Windows);
    sim::AspiDevice device;
    device.adapter = 0;
    device.target = 1;
    device.drive = &drive;
    aspi.AddDevice(device);
  } else {
    kernel.SetPlatformId(kPlatformWin32Nt);
    pass_through.AddInterface("\\\\?\\ide#cdromtest#0", &drive);
  }
  // The campaign expects exactly 1 here; SelectDevice(0) then targets that drive.
  devices_found = transport.InitScsiTransport();
  transport.SelectDevice(0);
}

std::vector<uint8_t> MakePlainImage(uint32_t size, uint32_t seed, const std::string& version) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size);
  // Setting the low bit keeps every byte nonzero, so no chunk is all zeros.
  for (uint8_t& byte : image) byte = static_cast<uint8_t>(random() | 1);  // never 0
  // Bytes 80 to 95 hold two zero bytes and then 14 version characters, zero-padded; images shorter
  // than 96 bytes get no record.
  if (size >= 96) {
    image[80] = 0;
    image[81] = 0;
    for (size_t i = 0; i < 14; ++i) image[82 + i] = i < version.size() ? version[i] : 0;
  }
  return image;
}

std::vector<uint8_t> Scramble(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> scrambled = plain;
  for (size_t i = 0; i < scrambled.size(); ++i) {
    // XOR is its own inverse, so applying Scramble twice gives back the plain bytes.
    scrambled[i] ^= static_cast<uint8_t>(kKey >> (8 * (i % 4)));
  }
  return scrambled;
}

TestPackage SingleImagePackage(const std::vector<uint8_t>& plain, const std::string& version) {
  TestPackage package;
  package.bytes.assign(8, 0x4D);       // stand-in for the executable
  PutWord(package.bytes, 0xFFFFFFFFu);  // terminator
  ImageEntry entry;
  // The image starts right after the 8 leading bytes and the terminator word, at offset 12.
  entry.dwOffset = static_cast<uint32_t>(package.bytes.size());
  entry.dwSize = static_cast<uint32_t>(plain.size());
  entry.strVersion = version;
  const std::vector<uint8_t> scrambled = Scramble(plain);
  package.bytes.insert(package.bytes.end(), scrambled.begin(), scrambled.end());
  PutWord(package.bytes, entry.dwSize);
  PutWord(package.bytes, 0);  // adjustment word; the engine never checks the sum
  package.entries.push_back(entry);
  return package;
}

std::vector<TracedCommand> TracedCommands(const sim::VirtualDrive& drive) {
  std::vector<TracedCommand> commands;
  for (const sim::TraceEntry& entry : drive.trace()) {
    TracedCommand command;
    command.kind = entry.kind;
    // Offset is the 24-bit big-endian value in CDB bytes 3 to 5, and length is bytes 7 and 8; for
    // example, chunk 7 shows cdb[4] = 0x1C and length 0x10.
    command.offset = (uint32_t{entry.cdb[3]} << 16) | (uint32_t{entry.cdb[4]} << 8) | entry.cdb[5];
    command.length = (uint32_t{entry.cdb[7]} << 8) | entry.cdb[8];
    command.mode = entry.cdb[6];
    command.good = entry.result.scsi_status == 0 && !entry.result.hung;
    commands.push_back(command);
  }
  return commands;
}

}  // namespace odflash::flashtest
