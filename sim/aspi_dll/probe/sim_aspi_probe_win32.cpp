// Drives the simulated ASPI layer through the program's own device layer
// (transport choice, discovery, the command builders) and prints what it saw,
// one fact a line, for the Windows check to compare:
//
//   sim_aspi_probe                       discovery, then INQUIRY and the
//                                        vendor block of every drive found
//   sim_aspi_probe update <n> <version>  the same, then a small image whose
//                                        version record holds <version> (at
//                                        most 14 characters: model and
//                                        version) is written to drive n in
//                                        1024-byte chunks, read back,
//                                        compared, and programmed
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32_kernel.h"
#include "scsi/aspi_library_win32.h"
#include "scsi/drive_commands.h"
#include "scsi/passthrough_win32.h"
#include "scsi/scsi_transport.h"

namespace {

using namespace odflash;

constexpr uint32_t kChunk = 1024;
constexpr uint32_t kChunks = 4;
constexpr size_t kRecordOffset = 80;  // where an untagged image keeps its version record
constexpr size_t kVersionTextLength = 14;

// Message boxes of the device layer become output lines: a probe must never
// wait for a click.
class PrintingMessageBox : public MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned /*style*/) override {
    std::printf("message-box %s\n", text.c_str());
    ++shown_;
    return kIdOk;
  }
  int shown() const { return shown_; }

 private:
  int shown_ = 0;
};

std::string Trimmed(const uint8_t* bytes, size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

void Identify(ScsiTransport& transport, int index) {
  uint8_t inquiry[36] = {};
  const int inquiry_ok = InquiryCommand(transport, inquiry, sizeof inquiry);
  std::printf("identify %d inquiry %d type %u vendor %s product %s revision %s\n", index, inquiry_ok,
              inquiry[0] & 0x1Fu, Trimmed(inquiry + 8, 8).c_str(), Trimmed(inquiry + 16, 16).c_str(),
              Trimmed(inquiry + 32, 4).c_str());
  uint8_t block[16] = {};
  const int block_ok = ReadVendorInfoCommand(transport, block, sizeof block);
  std::printf("identify %d vendor-info %d model %s version %s\n", index, block_ok, Trimmed(block + 2, 10).c_str(),
              Trimmed(block + 12, 4).c_str());
}

// Plain bytes, with the version record at offset 80 holding `text`.
std::vector<uint8_t> MakeImage(const std::string& text) {
  std::vector<uint8_t> image(kChunk * kChunks);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
  std::memset(image.data() + kRecordOffset, 0, 16);
  std::memcpy(image.data() + kRecordOffset + 2, text.data(), std::min(text.size(), kVersionTextLength));
  return image;
}

void Update(ScsiTransport& transport, int index, const std::string& text) {
  std::vector<uint8_t> image = MakeImage(text);
  uint32_t written = 0, read = 0, same = 0;
  for (uint32_t chunk = 0; chunk < kChunks; ++chunk) {
    uint8_t* bytes = image.data() + chunk * kChunk;
    if (WriteBufferCommand(transport, bytes, chunk * kChunk, kChunk, kModeData) != 1) break;
    ++written;
    std::vector<uint8_t> back(kChunk);
    if (ReadBufferCommand(transport, back.data(), chunk * kChunk, kChunk, kModeData) != 1) break;
    ++read;
    if (std::memcmp(back.data(), bytes, kChunk) == 0) ++same;
  }
  std::printf("update %d written %u read %u same %u of %u\n", index, written, read, same, kChunks);
  if (same != kChunks) return;
  const int order = WriteBufferCommand(transport, nullptr, 0, 0, kModeUpdate);
  std::printf("update %d order %d\n", index, order);
  uint8_t block[16] = {};
  const int block_ok = ReadVendorInfoCommand(transport, block, sizeof block);
  std::printf("update %d now %d model %s version %s\n", index, block_ok, Trimmed(block + 2, 10).c_str(),
              Trimmed(block + 12, 4).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool update = argc == 4 && std::strcmp(argv[1], "update") == 0;
  if (argc != 1 && !update) {
    std::printf("usage: sim_aspi_probe [update <drive> <version text>]\n");
    return 2;
  }

  Win32Kernel kernel;
  Win32AspiLibrary aspi;
  Win32PassThrough pass_through;
  PrintingMessageBox message_box;
  ScsiTransport transport(kernel, aspi, pass_through, message_box);

  std::printf("platform %u\n", kernel.PlatformId());
  const int devices = transport.InitScsiTransport();
  std::printf("backend %s\n", transport.pass_through() ? "pass-through" : "aspi");
  std::printf("devices %d\n", devices);
  for (int i = 0; i < devices; ++i) {
    const DeviceRecord& record = transport.device(i);
    std::printf("device %d adapter %u target %u\n", i, record.host_adapter, record.target);
  }
  std::fflush(stdout);
  for (int i = 0; i < devices; ++i) {
    if (transport.SelectDevice(static_cast<uint8_t>(i)) != 1) continue;
    Identify(transport, i);
    std::fflush(stdout);
  }

  if (update) {
    const int index = std::atoi(argv[2]);
    if (index < 0 || index >= devices || transport.SelectDevice(static_cast<uint8_t>(index)) != 1) {
      std::printf("update %d no such drive\n", index);
    } else {
      Update(transport, index, argv[3]);
    }
  }
  std::printf("hung-requests %u\n", static_cast<unsigned>(transport.hung_request_count()));
  std::printf("message-boxes %d\n", message_box.shown());
  std::fflush(stdout);
  return 0;
}
