// The 32-bit preload library that puts the simulated CD-ROM drives under
// Wine's own pass-through: Wine's ntdll turns a program's
// IOCTL_SCSI_PASS_THROUGH_DIRECT into ioctl(SG_IO) on the file behind the
// device path, and asks fstat whether that file is a SCSI device. This
// library answers both for the simulated drives' device files only (plain
// files, told apart by device and inode number) and leaves every other file
// to the C library:
//   __fstat64_time64  a block device, major 11 (SCSI CD-ROM), minor = the
//                     interface's position;
//   __ioctl_time64    SG_IO and SCSI_IOCTL_GET_IDLUN answered by the
//                     pass-through host on the drive; anything else as the
//                     C library does it on the plain file (it fails), noted
//                     once in the trace.
// Those are the names Debian's i386 ntdll.so calls (built with 64-bit time).
//
// Its inputs are those of our WNASPI32.DLL: ODFLASH_SIM_DRIVES names the
// description (required here: the library has no folder of its own),
// ODFLASH_SIM_TRACE the trace (default: odflash-trace.txt beside the
// description), ODFLASH_SIM_STATE_DIR the state files' folder (default:
// beside the description). The device files lie beside the description
// (cdrom_interfaces.h); the set-up tool makes them and the registry entries.
//
// The wine server must not run with this library: start it before.
#include <dlfcn.h>
#include <pthread.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/trace_sink.h"
#include "sim/passthrough_host/cdrom_interfaces.h"
#include "sim/passthrough_host/pass_through_host.h"
#include "sim/passthrough_host/sg_io_bridge_linux.h"

namespace {

using namespace odflash::sim;

using FstatFn = int (*)(int, struct stat*);
using IoctlFn = int (*)(int, unsigned long, ...);

struct DeviceFile {
  dev_t device;
  ino_t inode;
  size_t drive;
  unsigned minor;
};

// Built once, on the first call that needs it; never torn down (the
// process's end releases everything).
struct Machine {
  Machine(const LayerPaths& paths)
      : trace(paths.trace), host(trace, [](uint32_t us) { ::usleep(us); }) {}
  AppendingTraceFile trace;
  SimPassThroughHost host;
  std::vector<DeviceFile> devices;
  std::set<unsigned long> noted;  // requests already noted as not simulated
};

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
FstatFn g_real_fstat = nullptr;
IoctlFn g_real_ioctl = nullptr;
Machine* g_machine = nullptr;
// Set on the thread that builds the machine: its own file reads pass through.
thread_local bool t_building = false;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

void Build() {
  g_real_fstat = reinterpret_cast<FstatFn>(::dlsym(RTLD_NEXT, "__fstat64_time64"));
  g_real_ioctl = reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "__ioctl_time64"));
  LayerEnvironment environment;
  environment.drives = Variable(kDrivesVariable);
  if (environment.drives.empty() || g_real_fstat == nullptr || g_real_ioctl == nullptr) return;
  environment.trace = Variable(kTraceVariable);
  environment.state_dir = Variable(kStateDirVariable);
  // Without a variable, the trace and the state files lie beside the
  // description, as the DLL's lie beside the DLL.
  environment.module_path = environment.drives;
  const LayerPaths paths = ResolveLayerPaths(environment);

  t_building = true;
  Machine* machine = new Machine(paths);
  DriveDescription description;
  std::string error;
  if (LoadDriveDescription(paths.description, &description, &error)) {
    machine->host.Configure(description, paths);
    const std::vector<CdromInterface> interfaces = CdromInterfaces(description, paths.description);
    for (size_t i = 0; i < interfaces.size(); ++i) {
      struct stat st;
      if (::stat(interfaces[i].device_file.c_str(), &st) != 0) continue;
      machine->devices.push_back(
          DeviceFile{st.st_dev, st.st_ino, interfaces[i].drive, static_cast<unsigned>(i)});
      machine->trace.Write("# device " + interfaces[i].device_file + ": drive " +
                           std::to_string(interfaces[i].drive) + " as " + interfaces[i].symbolic_link);
    }
  } else {
    machine->trace.Write("# no drive: " + error);
  }
  t_building = false;
  g_machine = machine;
}

Machine* Ready() {
  if (t_building) return nullptr;
  ::pthread_once(&g_once, Build);
  return g_machine;
}

// The simulated device an open file is, from the file's own identity.
const DeviceFile* DeviceOf(Machine* machine, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return nullptr;
  for (const DeviceFile& device : machine->devices) {
    if (device.device == st.st_dev && device.inode == st.st_ino) return &device;
  }
  return nullptr;
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __fstat64_time64(int fd, struct stat* buf) {
  Machine* machine = Ready();
  FstatFn real = g_real_fstat != nullptr
                     ? g_real_fstat
                     : reinterpret_cast<FstatFn>(::dlsym(RTLD_NEXT, "__fstat64_time64"));
  if (real == nullptr) return Fail(ENOSYS);
  const int result = real(fd, buf);
  if (result != 0 || machine == nullptr || buf == nullptr) return result;
  const DeviceFile* device = DeviceOf(machine, *buf);
  if (device == nullptr) return result;
  buf->st_mode = S_IFBLK | 0660;
  buf->st_rdev = makedev(odflash::sim::kScsiCdromMajor, device->minor);
  buf->st_size = 0;
  return 0;
}

__attribute__((visibility("default"))) int __ioctl_time64(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);

  Machine* machine = Ready();
  IoctlFn real = g_real_ioctl != nullptr
                     ? g_real_ioctl
                     : reinterpret_cast<IoctlFn>(::dlsym(RTLD_NEXT, "__ioctl_time64"));
  if (real == nullptr) return Fail(ENOSYS);
  if (machine == nullptr || g_real_fstat == nullptr) return real(fd, request, argument);
  struct stat st;
  if (g_real_fstat(fd, &st) != 0) return real(fd, request, argument);
  const DeviceFile* device = DeviceOf(machine, st);
  if (device == nullptr) return real(fd, request, argument);

  // One request at a time on the simulated machine.
  ::pthread_mutex_lock(&g_lock);
  int result = 0;
  int error = 0;
  if (request == SG_IO) {
    result = AnswerSgIo(machine->host, device->drive, static_cast<sg_io_hdr_t*>(argument), &error);
  } else if (request == SCSI_IOCTL_GET_IDLUN) {
    AnswerGetIdLun(machine->host.AddressOf(device->drive), static_cast<IdLun*>(argument));
  } else {
    if (machine->noted.insert(request).second) {
      char text[48];
      std::snprintf(text, sizeof text, "ioctl 0x%lX", request);
      machine->host.NoteUnsimulated(device->drive, text);
    }
    result = -2;
  }
  ::pthread_mutex_unlock(&g_lock);
  if (result == -2) return real(fd, request, argument);
  if (result != 0) return Fail(error);
  return 0;
}

}  // extern "C"
