// The simulated layer under the program's own device layer (discovery, the
// ASPI back end with its retries and time-outs, the command builders), as
// the updater uses it under Wine: the fake kernel stands in for the events,
// and the layer signals them through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scsi/drive_commands.h"
#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/fakes/scripted_message_box.h"
#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// WNASPI32.DLL as the device layer loads it, over one simulated layer.
class LayerAsLibrary : public AspiLibrary {
 public:
  // Load reports success without loading anything, and both entry points pass straight to the one
  // layer, so every request the device layer makes reaches the layer's trace.
  explicit LayerAsLibrary(SimAspiLayer& layer) : layer_(layer) {}
  bool Load() override { return true; }
  uint32_t GetASPI32SupportInfo() override { return layer_.GetASPI32SupportInfo(); }
  uint32_t SendASPI32Command(void* srb) override { return layer_.SendASPI32Command(srb); }

 private:
  SimAspiLayer& layer_;
};

// Two CD-ROM drives the program must find, a disk it must skip and a CD-ROM
// at target 7, which it never asks about.
const char kMachine[] =
    "drive adapter=0 target=1 vendor=ODFL product=\"CD-RW SIM\" revision=1.00 model=K52R-T version=115K\n"
    "drive adapter=0 target=2 type=0 vendor=DISK\n"
    "drive adapter=0 target=7 vendor=ODFL model=K52R-T version=115K\n"
    "drive adapter=1 target=0 vendor=ODFL model=K52R-T version=114Z\n";

// The fake kernel lives as long as the test and is shared by every run, while each Run builds its
// own layer over the same scratch folder, so state files written by one run are read by the next.
class SimAspiUnderDeviceLayer : public SimAspiLayerTest {
 protected:
  void SetUp() override {
    SimAspiLayerTest::SetUp();
    // A request the layer completes sets its event in the fake kernel, which wakes the device
    // layer's wait on the same handle.
    platform_.on_signal = [this](void* event) { kernel_.SetEvent(event); };
  }

  // One run of the program: a fresh layer and device layer.
  struct Run {
    // Members are built in declaration order: first the layer, then the library that holds a
    // reference to it, then the transport that takes the library, pass-through and message box.
    // The field order must stay as it is.
    Run(SimAspiUnderDeviceLayer& test, const std::string& text)
        : layer(test.Layer(text)),
          library(*layer),
          pass_through(test.kernel_),
          transport(test.kernel_, library, pass_through, message_box) {}
    std::unique_ptr<SimAspiLayer> layer;
    LayerAsLibrary library;
    FakePassThrough pass_through;
    ScriptedMessageBox message_box;
    ScsiTransport transport;
  };

  FakeKernel kernel_;
};

// Of the four drives only the two CD-ROM drives off target 7 are found, in the order adapter 0,
// target 1, then adapter 1, target 0. ASPI is chosen, not pass-through.
TEST_F(SimAspiUnderDeviceLayer, DiscoveryFindsExactlyTheTwoCdromDrives) {
  Run run(*this, kMachine);
  ASSERT_EQ(run.transport.InitScsiTransport(), 2);
  EXPECT_FALSE(run.transport.pass_through());
  EXPECT_EQ(run.transport.device(0).host_adapter, 0);
  EXPECT_EQ(run.transport.device(0).target, 1);
  EXPECT_EQ(run.transport.device(1).host_adapter, 1);
  EXPECT_EQ(run.transport.device(1).target, 0);

  EXPECT_EQ(trace_.Starting("GetASPI32SupportInfo status=0x01 adapters=2").size(), 1u);
  EXPECT_EQ(trace_.Starting("SC_HA_INQUIRY ha=0 ").size(), 1u);
  EXPECT_EQ(trace_.Starting("SC_HA_INQUIRY ha=1 ").size(), 1u);
  const std::vector<std::string> queries = trace_.Starting("SC_GET_DEV_TYPE ");
  EXPECT_EQ(queries.size(), 14u) << "targets 0 to 6 of two adapters";
  for (const std::string& line : queries) EXPECT_EQ(line.find("target=7"), std::string::npos) << line;
  // The disk is still queried and answers type 0, and discovery leaves it out because of that
  // type.
  EXPECT_TRUE(trace_.Contains("SC_GET_DEV_TYPE ha=0 target=2 lun=0 flags=0x00 cdb=- len=0 status=0x01 asc=0x00 "
                              "ascq=0x00 type=0"));
  EXPECT_EQ(run.message_box.count(), 0u);
}

TEST_F(SimAspiUnderDeviceLayer, AnUpdateThroughTheBuildersIsSeenByTheNextRun) {
  // A 3072-byte image goes out in three 1024-byte chunks at offsets 0, 1024 and 2048, and each
  // chunk is read back before the next is sent.
  const std::vector<uint8_t> image = ImageWithRecordAt80(3 * 1024, "K52R-T    116A");
  {
    Run run(*this, kMachine);
    ASSERT_EQ(run.transport.InitScsiTransport(), 2);
    ASSERT_EQ(run.transport.SelectDevice(1), 1);
    uint8_t inquiry[36] = {};
    ASSERT_EQ(InquiryCommand(run.transport, inquiry, sizeof inquiry), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 8, 8), "ODFL    ");

    for (uint32_t offset = 0; offset < image.size(); offset += 1024) {
      std::vector<uint8_t> chunk(image.begin() + offset, image.begin() + offset + 1024);
      ASSERT_EQ(WriteBufferCommand(run.transport, chunk.data(), offset, 1024, kModeData), 1);
      std::vector<uint8_t> back(1024);
      ASSERT_EQ(ReadBufferCommand(run.transport, back.data(), offset, 1024, kModeData), 1);
      EXPECT_EQ(back, chunk) << "chunk at " << offset;
    }
    // A zero-length write in update mode makes the image take effect. The closing brace then ends
    // the run and destroys its layer before the state file is checked.
    ASSERT_EQ(WriteBufferCommand(run.transport, nullptr, 0, 0, kModeUpdate), 1);
  }
  EXPECT_TRUE(FileExists(folder_ + "/odflash-drive-1-0.state"));

  // An empty text keeps the description file, so this run sees the same drives plus the state the
  // first run left. Only device 1 reports the new version; device 0 keeps 115K from kMachine.
  Run next(*this, "");
  ASSERT_EQ(next.transport.InitScsiTransport(), 2);
  for (uint8_t index : {uint8_t{0}, uint8_t{1}}) {
    ASSERT_EQ(next.transport.SelectDevice(index), 1);
    uint8_t block[16] = {};
    ASSERT_EQ(ReadVendorInfoCommand(next.transport, block, sizeof block), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 2, 14), index == 1 ? "K52R-T    116A" : "K52R-T    115K");
  }
  EXPECT_TRUE(trace_.Contains("cdb=336CF1000000800000565458 len=0 status=0x01 asc=0x00 ascq=0x00 completion=now"))
      << "the update order, traced";
}

TEST_F(SimAspiUnderDeviceLayer, AHungCommandIsAbortedByTheProgramAndRetried) {
  // With no times value the hang meets only the first inquiry, as the answered retry shows.
  Run run(*this, std::string(kMachine) + "fault drive=0 kind=inquiry effect=hang\n");
  ASSERT_EQ(run.transport.InitScsiTransport(), 2);
  ASSERT_EQ(run.transport.SelectDevice(0), 1);
  uint8_t inquiry[36] = {};
  EXPECT_EQ(InquiryCommand(run.transport, inquiry, sizeof inquiry), 1) << "the second attempt answers";
  EXPECT_FALSE(run.transport.CommandHung()) << "the abort completed the hung request";
  EXPECT_EQ(run.transport.hung_request_count(), 0u);
  EXPECT_EQ(run.layer->hung_count(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry) + 16, 9), "CD-RW SIM");

  // Device 0 is adapter 0, target 1. Its first request is left pending (status 0x00) and traced as
  // hung, and the retry completes with 0x01.
  const std::vector<std::string> exec = trace_.Starting("SC_EXEC_SCSI_CMD ha=0 target=1 ");
  ASSERT_EQ(exec.size(), 2u);
  EXPECT_NE(exec[0].find("status=0x00 asc=0x00 ascq=0x00 completion=hung"), std::string::npos) << exec[0];
  EXPECT_NE(exec[1].find("status=0x01 asc=0x00 ascq=0x00 completion=now"), std::string::npos) << exec[1];
  EXPECT_EQ(trace_.Starting("SC_ABORT_SRB ha=0 target=0 lun=0 flags=0x00 cdb=- len=0 status=0x01 asc=0x00 "
                            "ascq=0x00 aborted=hung")
                .size(),
            1u);
  // The first wait is the program's wait on the hung request's event. It ends by time-out after
  // the inquiry time-out, and the abort follows.
  ASSERT_FALSE(kernel_.waits().empty());
  EXPECT_EQ(kernel_.waits().front().result, WaitResult::kTimeout);
  EXPECT_EQ(kernel_.waits().front().timeout_ms, kInquiryTimeoutMs);
}

}  // namespace
}  // namespace odflash::sim::test
