/*
 * Binds the command-line ports to Linux. Console writes are flushed at once, and line reads take
 * standard input byte by byte so a stop signal can cut them short. Power is read from sysfs, and
 * the logind inhibitor lock is held through a duplicated descriptor. Time uses a monotonic clock
 * with sleeps that resume after signals. A file-scope pointer lets the signal handler raise
 * SIGINT, SIGTERM and SIGHUP on the StopSignals given to InstallStopSignals.
 */
#include "cli/linux_bindings.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace odflash::cli {

namespace {

// Only the first line is read; a missing or unreadable file gives an empty string, which matches
// no supply type or status below.
std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// Set once by InstallStopSignals; until then the handler drops signals.
StopSignals* g_stop = nullptr;

void OnStopSignal(int signal_number) {
  if (g_stop != nullptr) g_stop->Raise(signal_number);
}

}  // namespace

void LinuxConsole::Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void LinuxConsole::Err(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool LinuxConsole::OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool LinuxConsole::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool LinuxConsole::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    char c = 0;
    // One byte per read, so nothing past the newline is taken from standard input.
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0) return false;  // a signal (or an error) ends the question
    // At end of input a last line without newline still counts; an empty one ends the question.
    if (got == 0) return !line->empty();
    if (c == '\n') return true;
    *line += c;
  }
}

bool SysfsPowerSource::OnBattery(std::string* detail) {
  const std::string dir = root_ + "/class/power_supply";
  DIR* supplies = opendir(dir.c_str());
  // No power_supply directory reads as mains power.
  if (supplies == nullptr) return false;
  bool mains_online = false;
  bool discharging = false;
  std::string battery;
  // Any online Mains or USB supply outweighs a discharging battery; with several discharging
  // batteries the last one listed is named.
  while (const dirent* entry = readdir(supplies)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string base = dir + "/" + name;
    const std::string type = ReadTrimmed(base + "/type");
    if (type == "Mains" || type == "USB") {
      if (ReadTrimmed(base + "/online") == "1") mains_online = true;
    } else if (type == "Battery" && ReadTrimmed(base + "/status") == "Discharging") {
      discharging = true;
      battery = name;
    }
  }
  closedir(supplies);
  if (discharging && !mains_online) {
    if (detail != nullptr) *detail = battery + " is discharging and no mains supply is online";
    return true;
  }
  return false;
}

bool LogindInhibitor::Acquire(const std::string& why, std::string* note) {
  // Drops any lock already held, so a second Acquire does not keep two descriptors.
  Release();
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    if (note != nullptr) *note = std::string("no system bus (") + std::strerror(-r) + ")";
    return false;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                         "sleep:shutdown", "odflash", why.c_str(), "block");
  bool held = false;
  if (r < 0) {
    if (note != nullptr) {
      *note = std::string("systemd-logind did not grant the lock (") +
              (error.message != nullptr ? error.message : std::strerror(-r)) + ")";
    }
  } else {
    int fd = -1;
    r = sd_bus_message_read(reply, "h", &fd);
    if (r >= 0 && fd >= 0) {
      // The reply owns its descriptor; the lock lives as long as our copy.
      fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      held = fd_ >= 0;
    }
    if (!held && note != nullptr) *note = "systemd-logind sent no lock";
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  // Closing the bus leaves the lock in force; only closing fd_ in Release ends it.
  sd_bus_flush_close_unref(bus);
  return held;
}

void LogindInhibitor::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LinuxKernel::Sleep(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left into `left`, so each restart after EINTR sleeps only the
  // remainder.
  while (nanosleep(&left, &left) < 0 && errno == EINTR) {
  }
}

uint64_t LinuxKernel::NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Example: 5 s and 250000000 ns give 5250 ms.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void InstallStopSignals(StopSignals& stop) {
  g_stop = &stop;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a question waiting for input ends
  // The previous handlers are not kept.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace odflash::cli
