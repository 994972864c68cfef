// WNASPI32.DLL of the simulated machine: the two entry points, exported
// undecorated through wnaspi32.def with the calling convention the program's
// ASPI binding (scsi/aspi_library_win32.cpp) calls them with.
//
// DllMain only notes the module. The layer is built on the first call of an
// entry point: reading the environment and files, starting threads and
// opening the trace are not things to do under the loader's lock. It is never
// destroyed: its worker thread may outlive any point at which the DLL could
// tear it down, and the process's end releases everything.
#include <windows.h>

#include <new>
#include <string>

#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/layer_platform_win32.h"
#include "sim/aspi_dll/sim_aspi_layer.h"
#include "sim/aspi_dll/trace_sink.h"

namespace {

using namespace odflash::sim;

HMODULE g_module = nullptr;

struct SimulatedMachine {
  SimulatedMachine(HMODULE module, const LayerPaths& paths)
      : platform(module), trace(paths.trace), layer(platform, trace) {
    platform.SetLayer(&layer);
  }
  Win32LayerPlatform platform;
  AppendingTraceFile trace;
  SimAspiLayer layer;
};

SimulatedMachine* g_machine = nullptr;
long g_building = 0;  // a spin lock: the first callers may come from several threads

std::string Variable(const char* name) {
  char value[1024];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::string();
  return std::string(value, length);
}

std::string ModulePath() {
  char path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(g_module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::string();
  return std::string(path, length);
}

SimulatedMachine* Machine() {
  SimulatedMachine* machine = __atomic_load_n(&g_machine, __ATOMIC_ACQUIRE);
  if (machine != nullptr) return machine;
  while (__atomic_exchange_n(&g_building, 1, __ATOMIC_ACQUIRE) != 0) ::Sleep(1);
  machine = g_machine;
  if (machine == nullptr) {
    LayerEnvironment environment;
    environment.drives = Variable(kDrivesVariable);
    environment.trace = Variable(kTraceVariable);
    environment.state_dir = Variable(kStateDirVariable);
    environment.module_path = ModulePath();
    const LayerPaths paths = ResolveLayerPaths(environment);
    machine = new (std::nothrow) SimulatedMachine(g_module, paths);
    if (machine != nullptr) {
      machine->layer.Configure(paths);
      __atomic_store_n(&g_machine, machine, __ATOMIC_RELEASE);
    }
  }
  __atomic_store_n(&g_building, 0, __ATOMIC_RELEASE);
  return machine;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

DWORD __cdecl GetASPI32SupportInfo() {
  SimulatedMachine* machine = Machine();
  if (machine == nullptr) return static_cast<DWORD>(odflash::kSsNoAdapters) << 8;
  return machine->layer.GetASPI32SupportInfo();
}

DWORD __cdecl SendASPI32Command(void* request) {
  SimulatedMachine* machine = Machine();
  if (machine == nullptr) {
    // Out of memory at the first call: every request fails at once.
    if (request != nullptr) static_cast<uint8_t*>(request)[1] = odflash::kSsNoAdapters;
    return odflash::kSsNoAdapters;
  }
  return machine->layer.SendASPI32Command(request);
}

}  // extern "C"
