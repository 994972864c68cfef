// The whole odflash program (command line to summary) on virtual drives
// behind the kernel-like SG_IO fake, with 1 ms per command:
//
// (a) parallel_8_ratio: `odflash update --all` on eight drives, divided by
//     the same update on one drive. The drives sleep their millisecond, as
//     independent hardware does not use our cores; the ideal is 1.
// (b) latency_ratio: one drive's whole update divided by (commands that
//     reached the drive x 1 ms). Here the drive spins to its deadline
//     instead of sleeping, because a 1 ms sleep costs 1.1 to 1.3 ms from one
//     measurement to the next and would drown the figure.
//
// The drives' 10-second programming wait passes on a virtual clock. Each
// time is the best of several runs, all in this one process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "tests/cli/cli_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
using odflash::testing::CliRig;

constexpr int kRuns = 5;
constexpr uint32_t kImageSize = 512 * 1024;  // a typical firmware image
constexpr uint32_t kLatencyUs = 1000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void SleepLatency(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

void SpinLatency(uint32_t us) {
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(us);
  while (Clock::now() < deadline) {
  }
}

struct Measured {
  double seconds = 0;
  size_t commands = 0;  // commands that reached a drive
  bool ok = false;
};

// One odflash run on `drives` fresh drives at 110B, each waiting `delay`.
Measured RunTower(int drives, const std::function<void(uint32_t)>& delay) {
  CliRig rig;  // sg1
  rig.WritePackage({odflash::testing::PlainImage(kImageSize, "120B")});
  std::vector<std::unique_ptr<odflash::sim::VirtualDrive>> extra;
  for (int i = 2; i <= drives; ++i) {
    extra.push_back(std::make_unique<odflash::sim::VirtualDrive>(odflash::testing::Identity()));
    rig.sg.AddDevice("sg" + std::to_string(i), extra.back().get(), 5);
  }
  rig.drive.SetLatency(kLatencyUs, delay);
  for (auto& d : extra) d->SetLatency(kLatencyUs, delay);

  std::vector<std::string> args = {"update", "PKG", "--yes"};
  if (drives > 1) args.push_back("--all");
  const Clock::time_point start = Clock::now();
  const int code = rig.Run(args);
  Measured m;
  m.seconds = Seconds(Clock::now() - start);
  for (const auto& e : rig.sg.log()) m.commands += e.reached_drive ? 1 : 0;
  m.ok = code == odflash::cli::kExitOk && rig.drive.program_count() == 1;
  for (auto& d : extra) m.ok = m.ok && d->program_count() == 1;
  if (!m.ok) std::fprintf(stderr, "run on %d drives failed (exit %d): %s\n", drives, code,
                          rig.console.err.c_str());
  return m;
}

// The best of the runs: what the program costs when nothing else on the
// machine gets in the way (the cores are shared with whatever else runs).
double Best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main() {
  std::vector<double> one, eight;
  size_t commands_one = 0, commands_eight = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Measured a = RunTower(1, SleepLatency);
    const Measured b = RunTower(8, SleepLatency);
    if (!a.ok || !b.ok) return 1;
    one.push_back(a.seconds);
    eight.push_back(b.seconds);
    commands_one = a.commands;
    commands_eight = b.commands;
  }
  std::printf("# sleeping drives: 1 drive %.3f s (%zu commands), 8 drives with --all %.3f s "
              "(%zu commands)\n",
              Best(one), commands_one, Best(eight), commands_eight);
  std::printf("parallel_8_ratio: %.3f\n", Best(eight) / Best(one));

  std::vector<double> spinning;
  size_t commands = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Measured m = RunTower(1, SpinLatency);
    if (!m.ok) return 1;
    spinning.push_back(m.seconds);
    commands = m.commands;
  }
  const double ideal = static_cast<double>(commands) * kLatencyUs * 1e-6;
  std::vector<double> bare;
  for (int i = 0; i < kRuns; ++i) {
    const Measured m = RunTower(1, [](uint32_t) {});
    if (!m.ok) return 1;
    bare.push_back(m.seconds);
  }
  std::printf("# the same update on a drive without latency: %.4f s\n", Best(bare));
  std::printf("# spinning drive: %.4f s for %zu commands (ideal %.4f s)\n", Best(spinning),
              commands, ideal);
  std::printf("latency_ratio: %.4f\n", Best(spinning) / ideal);
  return 0;
}
