// The simulated layer's set-up and the requests of discovery: the support
// info, the adapter inquiry and the device type query, from a description
// file; a missing or bad file leaves a layer without adapters that explains
// itself in the trace.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/sim_aspi/sim_aspi_test_support.h"

namespace odflash::sim::test {
namespace {

// Support info carries the status in bits 8 to 15 and the adapter count in the low byte (compare
// 0x0100 | 3 below), so this is a no-adapters status with a count of 0.
constexpr uint32_t kNoAdapters = uint32_t{kSsNoAdapters} << 8;

// Drives use adapters 0 and 1 and an adapter line names 2, so adapters 0 to 2 exist and three are
// reported. Adapter 2's inquiry is set to fail, target 2 is declared type 0, and the other drives
// take the default type, which the device-type test expects to be CD-ROM.
const char kMachine[] =
    "adapter index=0 name=\"SIM BUS 0\"\n"
    "adapter index=2 inquiry=fail\n"
    "drive adapter=0 target=1 vendor=ODFL model=K52R-T version=115K\n"
    "drive adapter=0 target=2 type=0 vendor=DISK\n"
    "drive adapter=0 target=7 vendor=ODFL\n"
    "drive adapter=1 target=0 lun=1 vendor=ODFL\n";

using SimAspiSetup = SimAspiLayerTest;

TEST_F(SimAspiSetup, NoUsableDescriptionMeansNoAdapterAndTheReasonInTheTrace) {
  struct Case {
    const char* name;
    const char* text;  // null: no file at all
    const char* reason;
  };
  const Case cases[] = {
      {"no file", nullptr, "cannot open drive description"},
      {"bad line", "drive adapter=0 target=1\ndrive adapter=0 target=x\n", "line 2: drive: target=x"},
      {"unknown record", "drives adapter=0\n", "line 1: unknown record 'drives'"},
  };
  for (const Case& c : cases) {
    // The description is removed first, so the no-file row really has none and each other row
    // reads only its own text.
    std::filesystem::remove(paths_.description);
    if (c.text != nullptr) WriteTextFile(paths_.description, c.text);
    trace_.lines.clear();
    SimAspiLayer layer(platform_, trace_);
    EXPECT_FALSE(layer.Configure(paths_)) << c.name;
    EXPECT_FALSE(layer.configured()) << c.name;
    ASSERT_FALSE(trace_.lines.empty()) << c.name;
    // rfind with position 0 only matches at the start, so this checks that the first trace line
    // begins with the no-adapter prefix.
    EXPECT_EQ(trace_.lines[0].rfind("# no adapter: ", 0), 0u) << trace_.lines[0];
    EXPECT_NE(trace_.lines[0].find(c.reason), std::string::npos) << trace_.lines[0];
    EXPECT_EQ(layer.GetASPI32SupportInfo(), kNoAdapters) << c.name;

    // Whatever the program still sends fails at once and is never left pending.
    SRB_HAInquiry inquiry;
    std::memset(&inquiry, 0, sizeof inquiry);
    EXPECT_EQ(layer.SendASPI32Command(&inquiry), kSsInvalidHa) << c.name;
    uint8_t data[36] = {};
    SRB_ExecSCSICmd exec = ExecRequest(0, 1, InquiryCdb(36), kFlagsIn, data, 36, EventHandle(1));
    platform_.signalled.clear();
    // An execute request refused this way is still signalled once, so a caller waiting on its
    // event is not left hanging.
    EXPECT_EQ(Send(layer, exec), kSsInvalidHa) << c.name;
    EXPECT_EQ(platform_.signalled.size(), 1u) << c.name;
  }
}

// Without an aspi line, the status is 0x01 and the count comes from the adapters in use (0 to 2,
// so 3). adapters= overrides only the count, status= overrides only the status byte, and
// present=no reports no adapters at all. The traced call comes from the first row.
TEST_F(SimAspiSetup, SupportInfoFollowsTheAspiLine) {
  struct Case {
    const char* aspi_line;
    uint32_t expected;
  };
  const Case cases[] = {
      {"", 0x0100 | 3},  // adapters 0 to 2 are used
      {"aspi adapters=1\n", 0x0100 | 1},
      {"aspi status=0x04 adapters=2\n", 0x0400 | 2},
      {"aspi present=no\n", kNoAdapters},
  };
  for (const Case& c : cases) {
    auto layer = Layer(std::string(c.aspi_line) + kMachine);
    EXPECT_EQ(layer->GetASPI32SupportInfo(), c.expected) << c.aspi_line;
  }
  EXPECT_TRUE(trace_.Contains("GetASPI32SupportInfo status=0x01 adapters=3"));
}

// Adapter 1 exists only because a drive uses it, so it answers with an empty identifier. Adapter 2
// answers with an error because of inquiry=fail, and adapter 3 lies beyond the highest one in use.
// Every successful inquiry reports the same count of 3.
TEST_F(SimAspiSetup, AdapterInquiryReportsTheDescribedAdapters) {
  auto layer = Layer(kMachine);
  struct Case {
    uint8_t ha;
    uint8_t status;
    const char* identifier;
  };
  const Case cases[] = {
      {0, kSsComp, "SIM BUS 0"},
      {1, kSsComp, ""},  // used by a drive, described by no adapter line
      {2, kSsErr, nullptr},
      {3, kSsInvalidHa, nullptr},
  };
  for (const Case& c : cases) {
    SRB_HAInquiry srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = kScHaInquiry;
    srb.SRB_HaId = c.ha;
    EXPECT_EQ(layer->SendASPI32Command(&srb), c.status) << int{c.ha};
    EXPECT_EQ(srb.SRB_Status, c.status) << int{c.ha};
    if (c.identifier == nullptr) continue;
    EXPECT_EQ(srb.HA_Count, 3) << int{c.ha};
    EXPECT_EQ(srb.HA_SCSI_ID, kAdapterScsiId);
    // The manager id is compared over all 16 bytes, padding included.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_ManagerId), 16), kLayerManagerId);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srb.HA_Identifier)), c.identifier);
  }
  // Failed inquiries are traced as well, one line for each of the four requests.
  EXPECT_EQ(trace_.Starting("SC_HA_INQUIRY ").size(), 4u);
  EXPECT_TRUE(trace_.Contains("SC_HA_INQUIRY ha=2 target=0 lun=0 flags=0x00 cdb=- len=0 status=0x04"));
}

// The type field is preset to 0x1F so that a reported type of 0 for the disk proves the layer
// actually wrote it. The type is only checked on success.
TEST_F(SimAspiSetup, DeviceTypeQueryAnswersEveryAddress) {
  auto layer = Layer(kMachine);
  struct Case {
    uint8_t ha, target, lun;
    uint8_t status;
    uint8_t type;
  };
  const Case cases[] = {
      {0, 1, 0, kSsComp, kDtypeCdrom},
      {0, 2, 0, kSsComp, 0},            // a disk: found, but not a CD-ROM
      {0, 7, 0, kSsComp, kDtypeCdrom},  // there, though discovery never asks target 7
      {0, 3, 0, kSsNoDevice, 0},
      {1, 0, 0, kSsNoDevice, 0},  // the drive of adapter 1 answers on logical unit 1 only
      {1, 0, 1, kSsComp, kDtypeCdrom},
      {5, 0, 0, kSsInvalidHa, 0},
  };
  for (const Case& c : cases) {
    SRB_GDEVBlock srb;
    std::memset(&srb, 0, sizeof srb);
    srb.SRB_Cmd = kScGetDevType;
    srb.SRB_HaId = c.ha;
    srb.SRB_Target = c.target;
    srb.SRB_Lun = c.lun;
    srb.SRB_DeviceType = 0x1F;
    const std::string where = std::to_string(c.ha) + "/" + std::to_string(c.target) + "/" + std::to_string(c.lun);
    EXPECT_EQ(layer->SendASPI32Command(&srb), c.status) << where;
    EXPECT_EQ(srb.SRB_Status, c.status) << where;
    if (c.status == kSsComp) {
      EXPECT_EQ(srb.SRB_DeviceType, c.type) << where;
    }
  }
  EXPECT_TRUE(trace_.Contains("SC_GET_DEV_TYPE ha=0 target=2 lun=0 flags=0x00 cdb=- len=0 status=0x01 asc=0x00 "
                              "ascq=0x00 type=0"));
  EXPECT_TRUE(trace_.Contains("SC_GET_DEV_TYPE ha=0 target=3 lun=0 flags=0x00 cdb=- len=0 status=0x82"));
}

// The raw bytes follow the SRB header: byte 0 is the command, byte 1 the status the layer writes
// back, byte 2 the adapter (traced as ha=1). Byte 4 must stay 0.
TEST_F(SimAspiSetup, UnknownCommandsAndNoRequestAreRefused) {
  auto layer = Layer(kMachine);
  uint8_t request[12] = {0x07, 0x00, 0x01, 0x00};
  EXPECT_EQ(layer->SendASPI32Command(request), kSsInvalidCmd);
  EXPECT_EQ(request[1], kSsInvalidCmd);
  EXPECT_EQ(request[4], 0) << "nothing beyond the header is written";
  EXPECT_TRUE(trace_.Contains("SC_0x07 ha=1 "));
  // A null request has nowhere to store a status and is refused with kSsErr.
  EXPECT_EQ(layer->SendASPI32Command(nullptr), kSsErr);
}

// Configuration writes a summary line and then one line per drive. An unset type is reported as 5,
// and the state path is built from the state folder and the default name.
TEST_F(SimAspiSetup, TheTraceNamesTheDescriptionAndEachDrive) {
  auto layer = Layer("drive adapter=0 target=1 model=K52R-T version=115K latency_us=250 completion=later\n");
  EXPECT_EQ(trace_.lines.at(0), "# description " + paths_.description + ": 1 drive(s), 1 adapter(s)");
  EXPECT_EQ(trace_.lines.at(1), "# drive 0 ha=0 target=1 lun=0 type=5 model=K52R-T version=115K completion=later "
                                "latency_us=250 state " +
                                    paths_.state_dir + "odflash-drive-0-1.state none");
}

}  // namespace
}  // namespace odflash::sim::test
