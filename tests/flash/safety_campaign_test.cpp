// The safety campaign: every command kind the engine sends, every way the
// drive and the command layer can fail it, on the first, a middle and the
// last chunk, briefly, once and for good, through both back ends. Each row
// runs the real stack (FlashImage -> builders -> ScsiTransport -> fake ASPI
// or fake pass-through -> VirtualDrive) and compares it with the model in
// flash_model.h. Above all: the update order reaches the drive if and only if
// every chunk was written and compared equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "flash/flash_engine.h"
#include "tests/flash/flash_model.h"
#include "tests/flash/flash_stack.h"

namespace odflash::flashtest {
namespace {

// The update order's mode byte without "/4k".
constexpr uint8_t kUpdateModeByte = 0x80;

// 8 chunks, the last one short (0x10 bytes at 0x1C00).
constexpr uint32_t kImageSize = 7 * 1024 + 0x10;
constexpr int kChunks = 8;

// The bar for this image and the range of 120, worked out by hand: each
// chunk, the short one too, adds 40 / 7184 x 1024 = 40960 / 7184 =
// 5.70155902... to the transfer's value; the bar shows the value before a
// chunk's share, truncated: 0, 5.70, 11.40, 17.10, 22.81, 28.51, 34.21, 39.91;
// then 80 after the update order and 120 at the end.
const BarPlan kBars = {{0, 5, 11, 17, 22, 28, 34, 39}, 80, 120};
constexpr double kShareByHand = 5.701559020044543;

enum class Position { kFirst, kMiddle, kLast };
enum class Duration {
  kBrief,       // the drive fails 2 commands: the layer's own attempts may absorb it
  kOnce,        // exactly one of the engine's calls fails
  kPersistent,  // every command from the first on
};
// Failure kinds as injected. kHangUnabortable: a command the ASPI layer
// never gives back, not even on abort (the layer then raises CommandHung).
enum class Failure { kCheckCondition, kNotReady, kUnitAttention, kChangedData, kHang, kHangUnabortable };

// Where changed data is changed inside the chunk: a compare that looks at
// only part of the chunk must miss one of them.
enum class Byte { kFirst, kMiddle, kLast };

struct Row {
  Backend backend;
  Op op;
  Failure failure;
  Position position;
  Duration duration;
  Byte byte = Byte::kFirst;  // for changed data only
};

const char* OpName(Op op) {
  switch (op) {
    case Op::kWrite: return "Write";
    case Op::kRead: return "ReadBack";
    case Op::kUpdate: return "UpdateOrder";
  }
  return "?";
}

const char* FailureName(Failure failure) {
  switch (failure) {
    case Failure::kCheckCondition: return "CheckCondition";
    case Failure::kNotReady: return "NotReady";
    case Failure::kUnitAttention: return "UnitAttention";
    case Failure::kChangedData: return "ChangedData";
    case Failure::kHang: return "Hang";
    case Failure::kHangUnabortable: return "HangUnabortable";
  }
  return "?";
}

const char* PositionName(Position position) {
  switch (position) {
    case Position::kFirst: return "First";
    case Position::kMiddle: return "Middle";
    case Position::kLast: return "Last";
  }
  return "?";
}

const char* DurationName(Duration duration) {
  switch (duration) {
    case Duration::kBrief: return "Brief";
    case Duration::kOnce: return "Once";
    case Duration::kPersistent: return "Persistent";
  }
  return "?";
}

const char* ByteName(Byte byte) {
  switch (byte) {
    case Byte::kFirst: return "FirstByte";
    case Byte::kMiddle: return "MiddleByte";
    case Byte::kLast: return "LastByte";
  }
  return "?";
}

std::string RowName(const Row& row) {
  std::string name = std::string(BackendName(row.backend)) + "_" + OpName(row.op) + "_" +
                     FailureName(row.failure);
  if (row.failure == Failure::kChangedData) name += ByteName(row.byte);
  if (row.op != Op::kUpdate) name += std::string("_") + PositionName(row.position);
  return name + "_" + DurationName(row.duration);
}

int ChunkOf(Position position) {
  switch (position) {
    case Position::kFirst: return 0;
    case Position::kMiddle: return kChunks / 2;
    case Position::kLast: return kChunks - 1;
  }
  return 0;
}

// Effects that complete the command at once (success as the layer sees it)
// fire on single commands: "brief" is no different from "once" for them.
bool CompletesAtOnce(Failure failure) {
  return failure == Failure::kUnitAttention || failure == Failure::kChangedData;
}

// How many attempts one of the engine's calls makes before the layer gives
// up with this failure: five, except for a request the ASPI layer cannot
// get back, after which the layer stops at once.
int AttemptsPerFailedCall(Failure failure) { return failure == Failure::kHangUnabortable ? 1 : 5; }

std::vector<Row> CampaignRows() {
  std::vector<Row> rows;
  for (Backend backend : {Backend::kAspi, Backend::kPassThrough}) {
    for (Op op : {Op::kWrite, Op::kRead, Op::kUpdate}) {
      for (Failure failure : {Failure::kCheckCondition, Failure::kNotReady, Failure::kUnitAttention,
                              Failure::kChangedData, Failure::kHang, Failure::kHangUnabortable}) {
        // Pass-through has no abort: a hung command is given up by the driver.
        if (failure == Failure::kHangUnabortable && backend == Backend::kPassThrough) continue;
        // The update order has no data to change.
        if (failure == Failure::kChangedData && op == Op::kUpdate) continue;
        for (Position position : {Position::kFirst, Position::kMiddle, Position::kLast}) {
          if (op == Op::kUpdate && position != Position::kFirst) continue;  // one update order
          for (Duration duration : {Duration::kBrief, Duration::kOnce, Duration::kPersistent}) {
            if (duration == Duration::kBrief && CompletesAtOnce(failure)) continue;
            if (failure != Failure::kChangedData) {
              rows.push_back(Row{backend, op, failure, position, duration});
              continue;
            }
            for (Byte byte : {Byte::kFirst, Byte::kMiddle, Byte::kLast}) {
              rows.push_back(Row{backend, op, failure, position, duration, byte});
            }
          }
        }
      }
    }
  }
  return rows;
}

sim::CommandKind KindOf(Op op) {
  switch (op) {
    case Op::kWrite: return sim::CommandKind::kWriteBuffer;
    case Op::kRead: return sim::CommandKind::kReadBuffer;
    case Op::kUpdate: return sim::CommandKind::kUpdateOrder;
  }
  return sim::CommandKind::kOther;
}

FaultKind ModelKindOf(Failure failure) {
  switch (failure) {
    case Failure::kCheckCondition: return FaultKind::kCheckCondition;
    case Failure::kNotReady: return FaultKind::kNotReady;
    case Failure::kUnitAttention: return FaultKind::kUnitAttention;
    case Failure::kChangedData: return FaultKind::kCorrupt;
    case Failure::kHang:
    case Failure::kHangUnabortable: return FaultKind::kHang;
  }
  return FaultKind::kCheckCondition;
}

sim::FaultEffect EffectOf(Failure failure) {
  switch (failure) {
    case Failure::kCheckCondition: return sim::FaultEffect::kCheckCondition;
    case Failure::kNotReady: return sim::FaultEffect::kNotReady;
    case Failure::kUnitAttention: return sim::FaultEffect::kUnitAttention;
    case Failure::kChangedData: return sim::FaultEffect::kCorruptData;
    case Failure::kHang:
    case Failure::kHangUnabortable: return sim::FaultEffect::kHang;
  }
  return sim::FaultEffect::kCheckCondition;
}

int TimesOf(const Row& row) {
  switch (row.duration) {
    case Duration::kBrief: return 2;
    case Duration::kOnce: return CompletesAtOnce(row.failure) ? 1 : AttemptsPerFailedCall(row.failure);
    case Duration::kPersistent: return -1;
  }
  return 0;
}

// The model itself, held to texts and numbers written out by hand, so that
// the campaign cannot share a misreading of the status lines or the retry
// rule with the engine.
TEST(EngineModelAnchors, ACompareFailureOnTheFirstChunkIsRetriedOnce) {
  int reads = 0;
  const ModelOutcome out = RunEngineModel(0x410, {{0, 39}, 80, 120}, [&](const ModelCall& call) {
    if (call.op == Op::kRead && ++reads == 1) return CallEffect::kCorrupt;
    return CallEffect::kOk;
  });
  const std::vector<std::string> expected = {
      "Write data to bufer, Offset: 0x00000000, recursive = 0 ",
      "Read data from bufer, Offset = 0x00000000, recursive = 0",
      "Read data from bufer, Offset = 0x00000000, recursive = 1",
      "Compare data at Offset 0X00000000 length 0x400, recursive 1",
      "Write data to bufer, Offset: 0x00000400, recursive = 1 ",
      "Read data from bufer, Offset = 0x00000400, recursive = 1",
      "Compare data at Offset 0X00000400 length 0x10, recursive 1",
      "Transfer data is completely, recursive = 1, Begin to update firmware ...",
      "Finish update, Please wait.",
  };
  EXPECT_EQ(out.status, expected);
  EXPECT_EQ(out.bars, (std::vector<int>{0, 39, 80, 120}));
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.chunks_verified, 2);
  EXPECT_TRUE(out.update_sent);
}

TEST(EngineModelAnchors, TheSeventhFailureEndsTheRunWithItsCode) {
  const ModelOutcome out = RunEngineModel(0x800, {{0, 20}, 80, 120}, [](const ModelCall& call) {
    return call.op == Op::kRead ? CallEffect::kFail : CallEffect::kOk;
  });
  std::vector<std::string> expected = {"Write data to bufer, Offset: 0x00000000, recursive = 0 "};
  for (const char* n : {"0", "1", "2", "3", "4", "5", "6"}) {
    expected.push_back(std::string("Read data from bufer, Offset = 0x00000000, recursive = ") + n);
  }
  EXPECT_EQ(out.status, expected);
  EXPECT_TRUE(out.bars.empty());
  EXPECT_EQ(out.result, 3);
  EXPECT_EQ(out.retries, 7);
  EXPECT_FALSE(out.update_sent);
}

class SafetyCampaign : public ::testing::TestWithParam<Row> {};

TEST_P(SafetyCampaign, ResultLinesCommandsAndUpdateOrderFollowTheModel) {
  const Row& row = GetParam();
  const std::vector<uint8_t> plain = MakePlainImage(kImageSize, 7);
  const TestPackage package = SingleImagePackage(plain);
  MemoryFile file = package.file();

  FlashStack stack(row.backend);
  ASSERT_EQ(stack.devices_found, 1);
  if (row.failure == Failure::kHangUnabortable) {
    stack.aspi.SetAbortBehaviour(sim::AspiAbortBehaviour::kNeverCompletes);
  }
  const int chunk = ChunkOf(row.position);
  sim::Fault fault;
  fault.kind = KindOf(row.op);
  fault.effect = EffectOf(row.failure);
  fault.first = 1;
  fault.times = TimesOf(row);
  fault.chunk_offset = row.op == Op::kUpdate ? -1 : int64_t{chunk} * 1024;
  // The middle of a whole chunk; in the short last chunk (16 bytes) the
  // drive takes the last byte instead.
  fault.corrupt_place = row.byte == Byte::kFirst  ? sim::CorruptPlace::kFirst
                        : row.byte == Byte::kLast ? sim::CorruptPlace::kLast
                                                  : sim::CorruptPlace::kAt;
  fault.corrupt_byte = 517;
  stack.drive.AddFault(fault);

  // The expected run, from the model.
  LayerModel layer;
  layer.op = row.op;
  layer.chunk = chunk;
  layer.kind = ModelKindOf(row.failure);
  layer.times = fault.times;
  layer.attempts_per_failed_call = AttemptsPerFailedCall(row.failure);
  int failed_calls = 0;
  const ModelOutcome expected = RunEngineModel(kImageSize, kBars, [&](const ModelCall& call) {
    const CallEffect effect = layer.Call(call);
    if (effect == CallEffect::kFail) ++failed_calls;
    return effect;
  });

  // The real run.
  RecordingSink sink;
  FlashContext context(file, stack.transport, stack.kernel);
  context.m_Images = package.entries.data();
  context.m_nImages = 1;
  context.m_strNewVersion = kTestVersion;
  context.m_pProgress = &sink;
  const uint8_t result = FlashImage(context);

  EXPECT_EQ(result, expected.result);
  EXPECT_EQ(sink.lines, expected.status);
  EXPECT_EQ(sink.bars, expected.bars);
  EXPECT_NEAR(context.m_dProgress, kShareByHand * expected.chunks_verified, 1e-9);
  if (!expected.status.empty()) {
    EXPECT_EQ(context.m_strStatus, expected.status.back());
  }

  // Every command that reached the drive, in order.
  const std::vector<TracedCommand> traced = TracedCommands(stack.drive);
  ASSERT_EQ(traced.size(), layer.drive_trace.size());
  for (size_t i = 0; i < traced.size(); ++i) {
    const ModelCall& call = layer.drive_trace[i];
    SCOPED_TRACE("drive command " + std::to_string(i));
    EXPECT_EQ(traced[i].kind, KindOf(call.op));
    if (call.op == Op::kUpdate) {
      EXPECT_EQ(traced[i].mode, kUpdateModeByte);
      EXPECT_EQ(traced[i].offset, 0u);
      EXPECT_EQ(traced[i].length, 0u);
    } else {
      const uint32_t offset = static_cast<uint32_t>(call.chunk) * 1024;
      EXPECT_EQ(traced[i].offset, offset);
      EXPECT_EQ(traced[i].length, std::min<uint32_t>(1024, kImageSize - offset));
      EXPECT_EQ(traced[i].mode, 0);
    }
  }

  // The safety property, read from the drive itself: the update order went
  // out if and only if the model says every chunk was verified, and when it
  // did, every chunk's last write before it succeeded and was followed by a
  // successful read-back, and the buffer held exactly the descrambled image.
  const auto update = std::find_if(traced.begin(), traced.end(), [](const TracedCommand& c) {
    return c.kind == sim::CommandKind::kUpdateOrder;
  });
  const bool update_sent = update != traced.end();
  EXPECT_EQ(update_sent, expected.update_sent);
  if (update_sent) {
    for (int c = 0; c < kChunks; ++c) {
      const uint32_t offset = static_cast<uint32_t>(c) * 1024;
      auto last_write = traced.end();
      auto last_read = traced.end();
      for (auto it = traced.begin(); it != update; ++it) {
        if (it->offset != offset) continue;
        if (it->kind == sim::CommandKind::kWriteBuffer) last_write = it;
        if (it->kind == sim::CommandKind::kReadBuffer) last_read = it;
      }
      ASSERT_NE(last_write, traced.end()) << "chunk " << c << " never written";
      ASSERT_NE(last_read, traced.end()) << "chunk " << c << " never read back";
      EXPECT_TRUE(last_write->good) << "chunk " << c;
      EXPECT_TRUE(last_read->good) << "chunk " << c;
      EXPECT_GT(last_read, last_write) << "chunk " << c;
    }
    // The last writes left the descrambled image in the drive's buffer.
    const std::vector<uint8_t>& buffer = stack.drive.buffer();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin()));
  }
  if (expected.update_accepted) {
    ASSERT_EQ(stack.drive.program_count(), 1);
    EXPECT_EQ(stack.drive.programmed(), plain);
    EXPECT_EQ(stack.drive.last_update_mode(), kUpdateModeByte);
  } else {
    EXPECT_EQ(stack.drive.program_count(), 0);
  }

  // Time went only where the layer and the engine pause.
  std::map<uint32_t, int> sleeps;
  for (uint32_t ms : stack.kernel.sleeps()) ++sleeps[ms];
  std::map<uint32_t, int> expected_sleeps;
  if (layer.not_ready_pauses > 0) expected_sleeps[3000] = layer.not_ready_pauses;
  if (expected.waited) expected_sleeps[10000] = 1;
  if (row.failure == Failure::kHangUnabortable && layer.hung_attempts > 0) {
    expected_sleeps[500] = 101 * layer.hung_attempts;  // the layer's bounded abort poll
  }
  EXPECT_EQ(sleeps, expected_sleeps);

  // Only a command the layer could not get back is reported to the user.
  const size_t expected_boxes =
      row.failure == Failure::kHangUnabortable ? static_cast<size_t>(failed_calls) : 0;
  EXPECT_EQ(stack.boxes.count(), expected_boxes);
}

INSTANTIATE_TEST_SUITE_P(AllRows, SafetyCampaign, ::testing::ValuesIn(CampaignRows()),
                         [](const auto& info) { return RowName(info.param); });

// The campaign must keep its reach: each back end, kind and failure is
// present, and the outcomes cover success, every stage code and retries.
TEST(SafetyCampaignRows, CoverEveryOutcome) {
  std::map<uint8_t, int> results;
  int with_retries = 0;
  for (const Row& row : CampaignRows()) {
    LayerModel layer;
    layer.op = row.op;
    layer.chunk = ChunkOf(row.position);
    layer.kind = ModelKindOf(row.failure);
    layer.times = TimesOf(row);
    layer.attempts_per_failed_call = AttemptsPerFailedCall(row.failure);
    const ModelOutcome outcome =
        RunEngineModel(kImageSize, kBars, [&](const ModelCall& call) { return layer.Call(call); });
    ++results[outcome.result];
    if (outcome.retries > 0 && outcome.result == 0) ++with_retries;
  }
  for (uint8_t code : {0, 1, 2, 3, 4}) EXPECT_GT(results[code], 0) << "no row ends with " << int{code};
  EXPECT_GT(with_retries, 0);
  EXPECT_GT(CampaignRows().size(), 100u);
}

}  // namespace
}  // namespace odflash::flashtest
