// The thin binding of the SG_IO back end onto the kernel.
#include "scsi/sg_io_system_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace odflash {

namespace {

std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::stringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// "sg10" after "sg9".
int NumberOf(const std::string& name, const char* prefix) {
  const size_t length = std::char_traits<char>::length(prefix);
  if (name.compare(0, length, prefix) != 0) return -1;
  return std::atoi(name.c_str() + length);
}

}  // namespace

std::vector<SgDeviceEntry> LinuxSgIoSystem::ListDevices() {
  std::vector<SgDeviceEntry> devices;
  const std::string class_dir = sysfs_root_ + "/class/scsi_generic";
  for (const std::string& name : DirectoryNames(class_dir)) {
    if (NumberOf(name, "sg") < 0) continue;
    const std::string device_dir = class_dir + "/" + name + "/device";
    SgDeviceEntry entry;
    entry.name = name;
    entry.generic_path = dev_root_ + "/" + name;
    const std::string type = ReadTrimmed(device_dir + "/type");
    entry.peripheral_type = type.empty() ? -1 : std::atoi(type.c_str());
    entry.sysfs_vendor = ReadTrimmed(device_dir + "/vendor");
    entry.sysfs_model = ReadTrimmed(device_dir + "/model");
    entry.sysfs_revision = ReadTrimmed(device_dir + "/rev");
    // The block device of the same drive, where the system has one (sr).
    for (const std::string& block : DirectoryNames(device_dir + "/block")) {
      entry.block_path = dev_root_ + "/" + block;
      break;
    }
    devices.push_back(entry);
  }
  std::sort(devices.begin(), devices.end(), [](const SgDeviceEntry& a, const SgDeviceEntry& b) {
    return NumberOf(a.name, "sg") < NumberOf(b.name, "sg");
  });
  return devices;
}

int LinuxSgIoSystem::Open(const std::string& path, bool exclusive, int* error) {
  // Never wait for another program: a busy drive is reported at once.
  const int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0 && error != nullptr) *error = errno;
  return fd;
}

void LinuxSgIoSystem::Close(int fd) {
  if (fd >= 0) ::close(fd);
}

int LinuxSgIoSystem::SgIo(int fd, sg_io_hdr_t* header) {
  // A signal must not cut a command short: the sg driver would leave it
  // running in the drive, and a restarted call would send it a second time
  // (the update order among them). The stop signals wait until the drive has
  // answered; the program looks at them between commands.
  sigset_t stop_signals;
  sigset_t previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  const int result = ::ioctl(fd, SG_IO, header);
  const int error = result < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

}  // namespace odflash
