// Sense decoding on the SG_IO back end: commands in every direction whose
// attempts end with any status, host and driver status, residual count and
// sense bytes; the sense code, its text and the failure's words are made
// of whatever arrived.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_sg_io_answers.h"
#include "scsi/drive_commands.h"
#include "scsi/sense_messages.h"
#include "scsi/sg_io_transport_linux.h"
#include "scsi/srb_status.h"
#include "sim/fakes/fake_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace odflash;
  fuzz::FuzzBytes input(data, size);
  const uint8_t plan = input.Byte();
  fuzz::FuzzSgIo system(input);
  sim::FakeKernel kernel;
  SgIoTransport transport(system, kernel);
  std::string message;
  if (transport.Open("/dev/sg0", true, &message) != SgOpenResult::kOpened) return 0;

  uint8_t buffer[1024] = {};
  switch (plan % 3) {
    case 0:
      ReadBufferCommand(transport, buffer, 0x400u * (plan >> 2), sizeof buffer, 0);
      break;
    case 1:
      WriteBufferCommand(transport, buffer, 0, sizeof buffer, 0);
      break;
    default:
      WriteBufferCommand(transport, nullptr, 0, 0, (plan & 0x80) ? 0x40 : 0x80);
      break;
  }
  const SgAttemptReport& failure = transport.last_failure();
  if (failure.outcome != SgOutcome::kGood && failure.text.empty()) __builtin_trap();
  (void)SgOutcomeName(failure.outcome);
  (void)transport.LastSenseMessage().size();

  // The text of any code the sense bytes may carry.
  uint8_t sense[kSenseLen + 2] = {};
  input.Take(sense, sizeof sense);
  SenseCodeToText(SenseCodeOf(sense));
  return 0;
}
