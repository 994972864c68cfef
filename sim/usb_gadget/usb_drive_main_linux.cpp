// odflash-usb-drive: one virtual drive of a description file, served as a
// USB mass-storage device through FunctionFS, so that a Linux kernel's
// usb-storage, sr and sg drivers bind to it as to a real USB optical drive.
// The drive keeps its programmed firmware in its state file and writes a
// record line for every command it runs (the simulated host layers' trace
// format, named USB), plus "#" lines when it leaves or rejoins the bus.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/trace_sink.h"
#include "sim/passthrough_host/pass_through_host.h"
#include "sim/usb_gadget/bulk_only_transport.h"
#include "sim/usb_gadget/function_fs_linux.h"
#include "sim/usb_gadget/usb_drive_options.h"

namespace {

using namespace odflash::sim;

// The record is written by the bulk thread and by the restart threads.
class LockedTrace : public TraceSink {
 public:
  explicit LockedTrace(TraceSink& inner) : inner_(inner) {}
  void Write(const std::string& line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    inner_.Write(line);
  }

 private:
  TraceSink& inner_;
  std::mutex mutex_;
};

// Binds the gadget to a controller ("" takes it off the bus).
bool SetUdc(const std::string& udc_file, const std::string& udc) {
  std::ofstream out(udc_file);
  out << udc << '\n' << std::flush;
  return static_cast<bool>(out);
}

void Pause(uint32_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace

int main(int argc, char** argv) {
  UsbDriveOptions options;
  int exit_code = 0;
  if (!ParseUsbDriveOptions(argc, argv, &options, &exit_code)) return exit_code;

  LayerPaths paths;
  paths.description = options.drives;
  paths.trace = options.trace.empty() ? JoinPath(FolderOf(options.drives), kDefaultTraceName)
                                      : options.trace;
  paths.state_dir = options.state_dir.empty() ? FolderOf(options.drives) : options.state_dir;
  AppendingTraceFile file(paths.trace);
  if (!file.is_open()) {
    std::fprintf(stderr, "odflash-usb-drive: %s cannot be written\n", paths.trace.c_str());
    return 1;
  }
  LockedTrace trace(file);
  SimPassThroughHost host(trace, Pause);
  host.SetRequestName("USB");
  if (!host.Configure(paths) || options.drive >= host.drive_count()) {
    std::fprintf(stderr, "odflash-usb-drive: %s: no drive line %zu (see %s)\n",
                 options.drives.c_str(), options.drive, paths.trace.c_str());
    return 1;
  }
  BulkOnlyDevice device(host, options.drive);

  const std::string drive_name = "# drive " + std::to_string(options.drive);
  long writes = 0;
  auto after_command = [&](const CommandBlockWrapper& cbw, const BotAnswer& answer) {
    if (answer.status != kCswPassed) return;
    const CommandKind kind = VirtualDrive::Classify(cbw.cdb);
    if (kind == CommandKind::kWriteBuffer && options.unplug_after_writes >= 0 &&
        ++writes >= options.unplug_after_writes) {
      options.unplug_after_writes = -1;
      trace.Write(drive_name + " leaves the bus for good (cable pulled)");
      SetUdc(options.udc_file, "");
    }
    if (kind == CommandKind::kUpdateOrder) {
      // The drive restarts on its new firmware: off the bus, then back, as
      // a USB drive does once it has answered the update order.
      const std::string udc_file = options.udc_file;
      const std::string udc = options.udc;
      const unsigned off_ms = options.restart_ms;
      std::thread([&trace, drive_name, udc_file, udc, off_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        trace.Write(drive_name + " leaves the bus to restart");
        SetUdc(udc_file, "");
        std::this_thread::sleep_for(std::chrono::milliseconds(off_ms));
        const bool back = SetUdc(udc_file, udc);
        trace.Write(drive_name + (back ? " is back on the bus" : " could not rejoin the bus"));
      }).detach();
    }
  };

  FunctionFsDrive function(options.ffs, device, after_command);
  std::string error;
  if (!function.Start(&error)) {
    std::fprintf(stderr, "odflash-usb-drive: %s\n", error.c_str());
    return 1;
  }
  std::printf("odflash-usb-drive: drive %zu of %s ready on %s\n", options.drive,
              options.drives.c_str(), options.ffs.c_str());
  std::fflush(stdout);
  function.Serve();
  return 0;
}
