// Probe of the device layer on the real Win32 bindings: chooses the back end
// by platform, discovers the CD-ROM devices and prints what it found, one
// fact per line ("platform 2", "backend pass-through", "devices 0", ...).
// With the argument "inquiry" it also sends INQUIRY to the first device.
// The checks under Wine compare these lines with what each set-up must give.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32_kernel.h"
#include "scsi/aspi_library_win32.h"
#include "scsi/drive_commands.h"
#include "scsi/passthrough_win32.h"
#include "scsi/scsi_transport.h"

namespace {

// Message boxes of the device layer become output lines: a probe must never
// wait for a click.
class PrintingMessageBox : public odflash::MessageBoxPort {
 public:
  int ShowMessageBox(const std::string& text, unsigned /*style*/) override {
    std::printf("message-box %s\n", text.c_str());
    ++shown_;
    return odflash::kIdOk;
  }
  int shown() const { return shown_; }

 private:
  int shown_ = 0;
};

std::string Trimmed(const uint8_t* bytes, size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool inquiry = argc > 1 && std::strcmp(argv[1], "inquiry") == 0;

  odflash::Win32Kernel kernel;
  odflash::Win32AspiLibrary aspi;
  odflash::Win32PassThrough pass_through;
  PrintingMessageBox message_box;
  odflash::ScsiTransport transport(kernel, aspi, pass_through, message_box);

  std::printf("platform %u\n", kernel.PlatformId());
  const int devices = transport.InitScsiTransport();
  std::printf("backend %s\n", transport.pass_through() ? "pass-through" : "aspi");
  if (transport.pass_through()) {
    std::printf("interfaces %u\n", transport.interface_count());
  } else {
    // Load returns the outcome of the transport's own load.
    std::printf("aspi-layer %s\n", aspi.Load() ? "usable" : "unusable");
    std::printf("aspi-optional %d\n", aspi.optional_entry_points());
  }
  std::printf("devices %d\n", devices);
  for (int i = 0; i < devices; ++i) {
    const odflash::DeviceRecord& record = transport.device(i);
    std::printf("device %d adapter %u target %u handle %s\n", i, record.host_adapter,
                record.target, record.handle != nullptr ? "open" : "none");
  }

  if (inquiry && devices > 0 && transport.SelectDevice(0) == 1) {
    uint8_t data[36];
    std::memset(data, 0, sizeof(data));
    const int result = odflash::InquiryCommand(transport, data, sizeof(data));
    std::printf("inquiry %d type %u vendor %s product %s revision %s\n", result, data[0] & 0x1F,
                Trimmed(data + 8, 8).c_str(), Trimmed(data + 16, 16).c_str(),
                Trimmed(data + 32, 4).c_str());
  }
  std::printf("message-boxes %d\n", message_box.shown());
  std::fflush(stdout);
  return 0;
}
