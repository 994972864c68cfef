// Each drive's programmed firmware in its state file: saved after every
// successful update order, loaded when the next process configures its
// layer, ignored (and traced) when damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/drive_state.h"
#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// The first drive saves under the default name and completes at once. The second names its own
// state file, which resolves beside the description, and is completed by the worker.
const char kDrives[] =
    "drive adapter=0 target=1 vendor=ODFL model=K52R-T version=115K\n"
    "drive adapter=1 target=0 vendor=ODFL model=K52R-T version=115K state=\"second.state\" completion=later\n";

using SimAspiState = SimAspiLayerTest;

// Writes `image` to the drive in 1024-byte chunks and sends the update
// order, as the flash engine does; returns the order's status.
uint8_t Program(SimAspiLayer& layer, uint8_t ha, uint8_t target, std::vector<uint8_t> image) {
  // Each chunk is one 1024-byte WRITE at its offset; every caller passes an image size that is a
  // multiple of 1024.
  for (uint32_t offset = 0; offset < image.size(); offset += 1024) {
    SRB_ExecSCSICmd write =
        ExecRequest(ha, target, WriteCdb(offset, 1024), kFlagsOut, image.data() + offset, 1024, EventHandle(1));
    layer.SendASPI32Command(&write);
    // Draining the worker lets a later drive finish each chunk before the next one is sent. For a
    // drive that completes at once, the loop ends immediately.
    while (layer.RunQueued()) {
    }
    EXPECT_EQ(LoadSrbStatus(write), kSsComp) << "chunk at " << offset;
  }
  // The update order sends mode 0x80 with no data; the damaged-state test reads this back as
  // last_update_mode.
  SRB_ExecSCSICmd order = ExecRequest(ha, target, UpdateCdb(0x80), kFlagsNone, nullptr, 0, EventHandle(2));
  layer.SendASPI32Command(&order);
  while (layer.RunQueued()) {
  }
  return LoadSrbStatus(order);
}

// Returns the 14 bytes after the block's first two, the padded model followed by the version, e.g.
// "K52R-T    116A".
std::string VendorBlockVersion(SimAspiLayer& layer, uint8_t ha, uint8_t target) {
  uint8_t block[16] = {};
  SRB_ExecSCSICmd srb = ExecRequest(ha, target, VendorInfoCdb(16), kFlagsIn, block, 16, EventHandle(3));
  layer.SendASPI32Command(&srb);
  while (layer.RunQueued()) {
  }
  EXPECT_EQ(LoadSrbStatus(srb), kSsComp);
  return std::string(reinterpret_cast<char*>(block) + 2, 14);
}

// Each row programs one drive in a fresh layer and checks that the state file appears only after
// the order. A second layer must then report the new version and a program count of 1 for that
// drive, while the other drive keeps "115K".
TEST_F(SimAspiState, ASecondProcessFindsTheDriveUpdated) {
  struct Case {
    uint8_t ha, target;
    size_t drive;
    std::string state_file;
  };
  const Case cases[] = {
      {0, 1, 0, "odflash-drive-0-1.state"},  // the default name, completed at once
      {1, 0, 1, "second.state"},             // the drive line's own name, completed later
  };
  for (const Case& c : cases) {
    auto first = Layer(kDrives);
    const std::string state_path = folder_ + "/" + c.state_file;
    EXPECT_EQ(first->state_path(c.drive), state_path);
    EXPECT_FALSE(FileExists(state_path));
    ASSERT_EQ(Program(*first, c.ha, c.target, ImageWithRecordAt80(4096, "K52R-T    116A")), kSsComp);
    EXPECT_TRUE(FileExists(state_path)) << "saved after the order";
    EXPECT_TRUE(trace_.Contains("programmed, version 116A, state saved to " + state_path));

    auto second = Layer("");
    EXPECT_EQ(VendorBlockVersion(*second, c.ha, c.target), "K52R-T    116A") << c.state_file;
    EXPECT_EQ(second->drive(c.drive).program_count(), 1);
    EXPECT_TRUE(trace_.Contains("state " + state_path + " loaded"));
    // The other drive still runs its described firmware.
    const Case& other = cases[1 - c.drive];
    EXPECT_EQ(VendorBlockVersion(*second, other.ha, other.target), "K52R-T    115K");
    // Removing the file lets the next row start without saved state for this drive.
    std::filesystem::remove(state_path);
  }
}

// An update order failed by a check condition returns kSsErr, and no state file is written.
TEST_F(SimAspiState, AFailedOrderLeavesNoStateBehind) {
  auto layer = Layer(std::string(kDrives) + "fault drive=0 kind=update effect=check asc=0x44\n");
  EXPECT_EQ(Program(*layer, 0, 1, ImageWithRecordAt80(2048, "K52R-T    116A")), kSsErr);
  EXPECT_FALSE(FileExists(layer->state_path(0)));
  // Nor does a hung one, which is aborted.
  auto hanging = Layer(std::string(kDrives) + "fault drive=0 kind=update effect=hang\n");
  std::vector<uint8_t> image = ImageWithRecordAt80(1024, "K52R-T    116A");
  SRB_ExecSCSICmd write = ExecRequest(0, 1, WriteCdb(0, 1024), kFlagsOut, image.data(), 1024, EventHandle(1));
  // Drive 0 completes at once, so the chunk is written before the hanging order is sent.
  ASSERT_EQ(Send(*hanging, write), kSsComp);
  SRB_ExecSCSICmd order = ExecRequest(0, 1, UpdateCdb(0x80), kFlagsNone, nullptr, 0, EventHandle(2));
  EXPECT_EQ(Send(*hanging, order), kSsPending);
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = kScAbortSrb;
  abort.SRB_ToAbort = &order;
  hanging->SendASPI32Command(&abort);
  EXPECT_EQ(order.SRB_Status, kSsAborted);
  EXPECT_FALSE(FileExists(hanging->state_path(0)));
}

// A file that opens with the right header but has a bad line is traced as damaged and ignored, so
// the drive still reports its described "115K". The next successful update overwrites it, with a
// program count of 1 rather than one carried over from the damaged file.
TEST_F(SimAspiState, ADamagedStateFileIsIgnoredAndTheNextUpdateReplacesIt) {
  const std::string state_path = folder_ + "/odflash-drive-0-1.state";
  WriteTextFile(state_path, "odflash-drive-state 1\nvendor zz\n");
  auto layer = Layer(kDrives);
  EXPECT_TRUE(trace_.Contains("state " + state_path + " damaged ("));
  EXPECT_EQ(VendorBlockVersion(*layer, 0, 1), "K52R-T    115K");

  ASSERT_EQ(Program(*layer, 0, 1, ImageWithRecordAt80(1024, "K52R-T    117B")), kSsComp);
  FirmwareState state;
  std::string error;
  ASSERT_EQ(LoadFirmwareState(state_path, &state, &error), StateLoad::kLoaded) << error;
  EXPECT_EQ(state.identity.version, "117B");
  EXPECT_EQ(state.program_count, 1);
  EXPECT_EQ(state.last_update_mode, 0x80);
}

// Saving into a folder that does not exist fails, but the order still succeeds; the failure only
// appears as a trace line for drive 0.
TEST_F(SimAspiState, AStateFolderThatCannotBeWrittenIsTracedNotFatal) {
  paths_.state_dir = folder_ + "/missing-folder/";
  auto layer = Layer(kDrives);
  EXPECT_EQ(Program(*layer, 0, 1, ImageWithRecordAt80(1024, "K52R-T    116A")), kSsComp)
      << "the drive is programmed all the same";
  EXPECT_TRUE(trace_.Contains("# drive 0 programmed, state not saved: "));
}

}  // namespace
}  // namespace odflash::sim::test
