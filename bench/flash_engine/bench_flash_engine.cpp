// How much the engine and the device layer cost on top of the drive.
//
// (a) engine_overhead_ratio: one update of a 512 KiB image through the whole
//     stack (FlashImage, builders, ScsiTransport, fake ASPI layer, virtual
//     drive without latency; the 10-second wait passes on the fake clock),
//     divided by a bare loop handing the same 1025 commands straight to
//     VirtualDrive::Execute. Best of several runs each.
// (b) latency_1ms_ratio: the same update with the drive sleeping 1 ms for
//     real per command, divided by commands x 1 ms: how close the engine
//     gets to the drive's own pace.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "flash/flash_engine.h"
#include "tests/flash/flash_stack.h"

namespace {

using Clock = std::chrono::steady_clock;
using odflash::flashtest::Backend;
using odflash::flashtest::FlashStack;

constexpr uint32_t kImageSize = 0x80000;
constexpr uint32_t kChunk = 1024;
constexpr int kCommands = 2 * (kImageSize / kChunk) + 1;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct StackRun {
  double seconds = 0;
  size_t commands = 0;
  bool ok = false;
};

StackRun RunStack(Backend backend, const odflash::flashtest::TestPackage& package, uint32_t latency_us) {
  FlashStack stack(backend);
  if (latency_us > 0) {
    stack.drive.SetLatency(latency_us, [](uint32_t us) {
      std::this_thread::sleep_for(std::chrono::microseconds(us));
    });
  }
  odflash::MemoryFile file = package.file();
  odflash::FlashContext context(file, stack.transport, stack.kernel);
  context.m_Images = package.entries.data();
  context.m_nImages = 1;
  context.m_strNewVersion = odflash::flashtest::kTestVersion;

  const Clock::time_point start = Clock::now();
  const uint8_t result = odflash::FlashImage(context);
  StackRun run;
  run.seconds = Seconds(Clock::now() - start);
  run.commands = stack.drive.trace().size();
  run.ok = result == odflash::FLASH_OK && stack.drive.program_count() == 1;
  return run;
}

void VendorCdb(uint8_t* cdb, uint8_t sub, uint32_t offset, uint32_t length, uint8_t mode) {
  std::memset(cdb, 0, 12);
  cdb[0] = 0x33;
  cdb[1] = 0x6C;
  cdb[2] = sub;
  cdb[3] = static_cast<uint8_t>(offset >> 16);
  cdb[4] = static_cast<uint8_t>(offset >> 8);
  cdb[5] = static_cast<uint8_t>(offset);
  cdb[6] = mode;
  cdb[7] = static_cast<uint8_t>(length >> 8);
  cdb[8] = static_cast<uint8_t>(length);
  cdb[9] = 0x56;
  cdb[10] = 0x54;
  cdb[11] = 0x58;
}

// The same 1025 commands, handed to the drive directly.
double RunBare(const std::vector<uint8_t>& plain) {
  odflash::sim::VirtualDrive drive(odflash::flashtest::TestDriveIdentity());
  std::vector<uint8_t> back(kChunk);
  uint8_t cdb[12];
  const Clock::time_point start = Clock::now();
  for (uint32_t offset = 0; offset < kImageSize; offset += kChunk) {
    VendorCdb(cdb, 0xF1, offset, kChunk, 0);
    drive.Execute(cdb, odflash::sim::DataDirection::kOut, const_cast<uint8_t*>(plain.data() + offset), kChunk);
    VendorCdb(cdb, 0xF2, offset, kChunk, 0);
    drive.Execute(cdb, odflash::sim::DataDirection::kIn, back.data(), kChunk);
  }
  VendorCdb(cdb, 0xF1, 0, 0, 0x80);
  drive.Execute(cdb, odflash::sim::DataDirection::kNone, nullptr, 0);
  const double seconds = Seconds(Clock::now() - start);
  if (drive.program_count() != 1 || drive.programmed() != plain) {
    std::fprintf(stderr, "bare loop did not program the drive\n");
  }
  return seconds;
}

}  // namespace

int main() {
  const std::vector<uint8_t> plain = odflash::flashtest::MakePlainImage(kImageSize, 1);
  const odflash::flashtest::TestPackage package = odflash::flashtest::SingleImagePackage(plain);
  constexpr int kRuns = 15;

  double best_bare = 1e9;
  for (int i = 0; i < kRuns; ++i) best_bare = std::min(best_bare, RunBare(plain));

  for (Backend backend : {Backend::kAspi, Backend::kPassThrough}) {
    double best_stack = 1e9;
    for (int i = 0; i < kRuns; ++i) {
      const StackRun run = RunStack(backend, package, 0);
      if (!run.ok || run.commands != static_cast<size_t>(kCommands)) {
        std::fprintf(stderr, "stack run failed (%zu commands)\n", run.commands);
        return 1;
      }
      best_stack = std::min(best_stack, run.seconds);
    }
    const bool aspi = backend == Backend::kAspi;
    std::printf("# %s: stack %.3f ms, bare %.3f ms for %d commands\n", aspi ? "aspi" : "pass-through",
                best_stack * 1e3, best_bare * 1e3, kCommands);
    std::printf("%s: %.2f\n", aspi ? "engine_overhead_ratio" : "engine_overhead_ratio_pass_through",
                best_stack / best_bare);
  }

  double best_latency = 1e9;
  for (int i = 0; i < 3; ++i) {
    const StackRun run = RunStack(Backend::kAspi, package, 1000);
    if (!run.ok) return 1;
    best_latency = std::min(best_latency, run.seconds);
  }
  // What the platform's own 1 ms sleep costs, for reading the ratio.
  const Clock::time_point sleeps_start = Clock::now();
  for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double sleep_ms = Seconds(Clock::now() - sleeps_start) / 200 * 1e3;
  std::printf("# 1 ms per command: %.3f s for %d commands; one bare 1 ms sleep takes %.3f ms\n",
              best_latency, kCommands, sleep_ms);
  std::printf("latency_1ms_ratio: %.3f\n", best_latency / (kCommands * 1e-3));
  return 0;
}
