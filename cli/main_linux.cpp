// odflash: the native Linux updater.
#include <string>
#include <vector>

#include "cli/linux_bindings.h"
#include "cli/odflash_cli.h"
#include "scsi/sg_io_system_linux.h"

int main(int argc, char** argv) {
  using namespace odflash;
  cli::StopSignals stop;
  // Only an update turns the stop signals into a clean stop between
  // commands; drives and check end on them as any program does.
  if (argc > 1 && std::string(argv[1]) == "update") cli::InstallStopSignals(stop);
  LinuxSgIoSystem sg;
  cli::LinuxKernel kernel;
  cli::LinuxConsole console;
  cli::SysfsPowerSource power;
  cli::LogindInhibitor inhibitor;
  cli::Environment env{sg, kernel, console, power, inhibitor, stop};
  return cli::RunOdflash(std::vector<std::string>(argv + 1, argv + argc), env);
}
