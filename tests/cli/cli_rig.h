// odflash run in-process on fakes: a package file in a temporary folder,
// virtual drives behind the kernel-like SG_IO fake, a scripted terminal, a
// power supply, a sleep inhibitor and stop signals the test controls, and a
// virtual clock, so that no test waits the real pauses.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/odflash_cli.h"
#include "package/package_format.h"
#include "package/package_writer.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_sg_io_linux.h"
#include "sim/virtual_drive.h"

namespace odflash::testing {

// Output is collected into the out and err strings. ReadLine first calls on_read, so a test can
// act at the moment a question is asked. It then hands out the queued answers in order and returns
// false once the queue is empty, leaving the line untouched. Both terminal flags start false, so
// output is plain lines unless a test sets them.
class ScriptedConsole : public cli::Console {
 public:
  void Out(const std::string& text) override { out += text; }
  void Err(const std::string& text) override { err += text; }
  bool OutputIsTerminal() override { return output_terminal; }
  bool InputIsTerminal() override { return input_terminal; }
  bool ReadLine(std::string* line) override {
    if (on_read) on_read();
    if (answers.empty()) return false;
    *line = answers.front();
    answers.pop_front();
    return true;
  }
  std::string out, err;
  bool output_terminal = false;
  bool input_terminal = false;
  std::deque<std::string> answers;
  std::function<void()> on_read;
};

class FakePower : public cli::PowerSource {
 public:
  // The detail text is written only when on_battery is set, so a test that never sets it gets an
  // untouched detail string.
  bool OnBattery(std::string* detail) override {
    if (on_battery) *detail = "BAT0 is discharging";
    return on_battery;
  }
  bool on_battery = false;
};

class FakeInhibitor : public cli::SleepInhibitor {
 public:
  // Each call is counted and records its reason, even when it fails. When unavailable, it writes a
  // note, leaves held false and returns false, the same as a host without logind.
  bool Acquire(const std::string& why, std::string* note) override {
    ++acquired;
    reason = why;
    if (!available) *note = "no logind here";
    held = available;
    return available;
  }
  // Counted and clears held on every call, whether or not anything was held, so released can
  // exceed the successful acquisitions.
  void Release() override {
    ++released;
    held = false;
  }
  bool available = true;
  bool held = false;
  int acquired = 0, released = 0;
  std::string reason;
};

// Shared by PlainImage and Identity, so the default image fits the default drive.
constexpr char kModel[] = "CDRW-4012A";

// A plain image of `size` bytes whose version record (at 80) holds
// `model` + `version`.
inline std::vector<uint8_t> PlainImage(uint32_t size, const std::string& version,
                                       const std::string& model = kModel, uint8_t seed = 3) {
  std::vector<uint8_t> image(size);
  // The byte pattern depends on seed, so two images with equal version text can still differ in
  // content.
  for (uint32_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + seed);
  const std::string text = model + version;
  // The text starts two bytes into the record and fills 14 bytes. It is zero-padded when shorter
  // and cut when longer. For example, "CDRW-4012A" + "120B" is exactly 14 characters.
  for (size_t i = 0; i < 14; ++i) image[80 + 2 + i] = i < text.size() ? text[i] : 0;
  return image;
}

inline sim::DriveIdentity Identity(const std::string& version = "110B",
                                   const std::string& model = kModel) {
  sim::DriveIdentity identity;
  identity.vendor = "ODVENDOR";
  identity.product = "CD-RW TESTDRIVE";
  identity.revision = "1.10";
  identity.model = model;
  identity.version = version;
  return identity;
}

struct CliRig {
  // The fixture starts with a package holding one 120B image for the default model, next to a 110B
  // drive registered as sg1 with block device sr0, so an update has something to do.
  CliRig() {
    char pattern[] = "/tmp/odflash-cli-XXXXXX";
    dir = mkdtemp(pattern);
    package = dir + "/odflash.exe";
    WritePackage({PlainImage(kImageSize, "120B")});
    sg.AddDevice("sg1", &drive, 5, "sr0");
  }
  // Removes the folder with the package and any trace files a test wrote into it.
  ~CliRig() { std::filesystem::remove_all(dir); }

  static constexpr uint32_t kImageSize = 64 * 1024;

  void WritePackage(const std::vector<std::vector<uint8_t>>& images) {
    // BuildPackage is given a 4096-byte stub of 0x4D bytes. A build failure aborts the whole test
    // process rather than leaving a missing package.
    std::vector<uint8_t> stub(4096, 0x4D);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildPackage(stub, images, &bytes, &error)) std::abort();
    std::ofstream(package, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  int Run(std::vector<std::string> args) {
    // Cleared on every run so each call's output can be checked on its own. The drive, kernel
    // clock and inhibitor counters are not reset and carry over between runs.
    console.out.clear();
    console.err.clear();
    for (std::string& a : args) {
      // "PKG" stands for the package path. Because args is taken by value, the caller's list is
      // not changed.
      if (a == "PKG") a = package;
    }
    // A fresh Environment is built per run over the rig's long-lived fakes.
    cli::Environment env{sg, kernel, console, power, inhibitor, stop};
    return cli::RunOdflash(args, env);
  }

  // The commands that reached the drive, by kind.
  int Sent(sim::CommandKind kind) const {
    int n = 0;
    for (const auto& e : sg.log()) {
      // Only log entries that reached the drive are counted, so commands the fake stopped before
      // the drive are left out.
      if (e.reached_drive && sim::VirtualDrive::Classify(e.cdb) == kind) ++n;
    }
    return n;
  }

  std::string dir;
  std::string package;
  sim::VirtualDrive drive{Identity()};
  sim::FakeKernel kernel;
  // Declared after kernel, which it takes by reference, so kernel is constructed first.
  sim::FakeSgIo sg{kernel};
  ScriptedConsole console;
  FakePower power;
  FakeInhibitor inhibitor;
  cli::StopSignals stop;
};

}  // namespace odflash::testing
