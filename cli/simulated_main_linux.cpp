// odflash-simulated: odflash itself on simulated drives, for demonstrations
// and the README: the drives of a description file (drive lines; a path
// "/dev/sgN" names the device, otherwise sg1, sg2, ... in order) answer
// SG_IO as the kernel would. Real time and real terminal; nothing touches a
// real drive. ODFLASH_SIMULATED_DRIVES names the description file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/linux_bindings.h"
#include "cli/odflash_cli.h"
#include "sim/drive_description.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_sg_io_linux.h"

namespace {

class NoInhibitor : public odflash::cli::SleepInhibitor {
 public:
  bool Acquire(const std::string&, std::string* note) override {
    *note = "simulated drives need no lock";
    return false;
  }
  void Release() override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace odflash;
  const char* description_path = std::getenv("ODFLASH_SIMULATED_DRIVES");
  if (description_path == nullptr) {
    std::fprintf(stderr, "odflash-simulated: set ODFLASH_SIMULATED_DRIVES to a description file\n");
    return 2;
  }
  sim::DriveDescription description;
  std::string error;
  if (!sim::LoadDriveDescription(description_path, &description, &error)) {
    std::fprintf(stderr, "odflash-simulated: %s: %s\n", description_path, error.c_str());
    return 2;
  }
  cli::LinuxKernel kernel;
  // The fake driver's own clock (durations, hung commands) follows the
  // latency the drives really spend.
  sim::FakeKernel fake_clock;
  auto drives = sim::BuildDrives(description, [&kernel, &fake_clock](uint32_t us) {
    kernel.Sleep(us / 1000);
    fake_clock.AdvanceClock(us / 1000);
  });
  sim::FakeSgIo sg(fake_clock);
  for (size_t i = 0; i < drives.size(); ++i) {
    const std::string& path = description.drives[i].path;
    const std::string name = path.rfind("/dev/", 0) == 0 ? path.substr(5) : "sg" + std::to_string(i + 1);
    sg.AddDevice(name, drives[i].get(), drives[i]->identity().device_type);
  }
  cli::StopSignals stop;
  // Only an update turns the stop signals into a clean stop between
  // commands; drives and check end on them as any program does.
  if (argc > 1 && std::string(argv[1]) == "update") cli::InstallStopSignals(stop);
  cli::LinuxConsole console;
  cli::SysfsPowerSource power;
  NoInhibitor inhibitor;
  cli::Environment env{sg, kernel, console, power, inhibitor, stop};
  return cli::RunOdflash(std::vector<std::string>(argv + 1, argv + argc), env);
}
