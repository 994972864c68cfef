/*
 * Builds firmware images with a version record, padded drive identities, and the AppBench that
 * wires virtual drives, a packaged updater and arguments into the application object. Drives go to
 * the fake ASPI layer or the fake pass-through according to the platform. The application object
 * is built lazily on the first app() call, from the ports set at that moment.
 */
#include "tests/app/support/app_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "package/package_writer.h"

namespace odflash::apptest {
namespace {

// Cuts to width and pads with spaces, so "ODFLASH" at width 8 becomes "ODFLASH " and a
// 20-character product at width 16 keeps its first 16.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

std::vector<uint8_t> MakeImage(const std::string& version_text, uint32_t size, uint8_t seed) {
  std::vector<uint8_t> image(size);
  // Fills with a seed-dependent pattern truncated to a byte; for seed 1 and i = 300, 1 + 2100 + 1
  // = 2102, which is stored as 54.
  for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  // Clears the whole record before the text goes in, so text shorter than the maximum leaves zeros
  // after it.
  std::memset(&image[kPlainVersionRecordOffset], 0, kVersionRecordSize);
  std::memcpy(&image[kPlainVersionRecordOffset + kVersionTextStart], version_text.data(),
              std::min(version_text.size(), kMaxVersionTextLength));
  return image;
}

sim::DriveIdentity Identity(const std::string& product, const std::string& model,
                            const std::string& version, const std::string& vendor) {
  sim::DriveIdentity identity;
  identity.vendor = Padded(vendor, 8);
  identity.product = Padded(product, 16);
  identity.revision = "1.00";
  identity.model = Padded(model, 10);
  identity.version = Padded(version, 4);
  return identity;
}

AppBench::AppBench(Platform platform) : platform_(platform) {
  kernel.SetPlatformId(platform == Platform::kWindowsNt ? kPlatformWin32Nt
                                                        : kPlatformWin32Windows);
  // The progress and debug windows and the flash thread are real threads
  // here: the waits for their events block until they signal.
  kernel.BlockOnInfiniteWaits(true);
}

// The explicit reset destroys the application object while every bench member it refers to still
// exists.
AppBench::~AppBench() { app_.reset(); }

sim::VirtualDrive& AppBench::AddDrive(const sim::DriveIdentity& identity) {
  // A deque keeps earlier drives at their addresses, so references already returned and pointers
  // given to the fakes stay valid.
  drives.emplace_back(identity);
  sim::VirtualDrive& drive = drives.back();
  // The new drive's position; the third drive gets 2, which gives an NT path ending "cdrom2" or
  // ASPI target 2 on adapter 0.
  uint8_t index = static_cast<uint8_t>(drives.size() - 1);
  if (platform_ == Platform::kWindowsNt) {
    pass_through.AddInterface("\\\\?\\ide#cdrom" + std::to_string(index), &drive);
  } else {
    sim::AspiDevice device;
    device.adapter = 0;
    device.target = index;
    device.drive = &drive;
    aspi.AddDevice(device);
  }
  return drive;
}

void AppBench::SetPackage(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> stub(1024, 0x90);
  stub[0] = 'M';
  stub[1] = 'Z';
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed build is recorded as a non-fatal test failure, and the bytes are still placed at the
  // module's path, replacing any earlier package.
  if (!BuildPackage(stub, images, &bytes, &error)) ADD_FAILURE() << "package: " << error;
  package = host.AddFile(host.module_path, std::move(bytes));
}

void AppBench::SetArguments(const std::vector<std::string>& arguments) {
  // Keeps the program path already first, or the default when the list is empty, and drops any
  // earlier extra arguments, so {"A"} gives {program path, "A"}.
  host.arguments = {host.arguments.empty() ? "C:\\TOOLS\\FLASH.EXE" : host.arguments[0]};
  host.arguments.insert(host.arguments.end(), arguments.begin(), arguments.end());
}

CUpdateApp& AppBench::app() {
  // The ports are captured only here, so flash, session_guard, signature_trust and log_files must
  // be set before app() or Run; later changes do not reach the existing object.
  if (app_ == nullptr) {
    AppPorts ports{kernel, host, transport, shutdown, *log_files, ui.ports()};
    if (flash.has_value()) ports.flash = *flash;
    ports.session_guard = session_guard;
    ports.signature_trust = signature_trust;
    app_ = std::make_unique<CUpdateApp>(ports);
  }
  return *app_;
}

int AppBench::UpdateCommandsSent() const {
  int sent = 0;
  for (const sim::VirtualDrive& drive : drives) {
    // Counts every write-buffer, read-buffer and update-order command across all drives.
    for (const sim::TraceEntry& entry : drive.trace()) {
      if (entry.kind == sim::CommandKind::kWriteBuffer ||
          entry.kind == sim::CommandKind::kReadBuffer ||
          entry.kind == sim::CommandKind::kUpdateOrder) {
        ++sent;
      }
    }
  }
  return sent;
}

}  // namespace odflash::apptest
