// Back-end choice, discovery on both back ends, and the selection.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "scsi/drive_commands.h"
#include "tests/scsi/transport_rig.h"

namespace odflash::testing {
namespace {

// Members are initialised in declaration order: the kernel comes before the fakes that take it,
// and the transport, which takes them all, comes last. Every CD-ROM added shares the single
// drive_.
class AspiDiscoveryTest : public ::testing::Test {
 protected:
  void AddCdrom(uint8_t adapter, uint8_t target, uint8_t lun = 0) {
    sim::AspiDevice device;
    device.adapter = adapter;
    device.target = target;
    device.lun = lun;
    device.drive = &drive_;
    aspi_.AddDevice(device);
  }
  // The adapter and target of each recorded device, in the order of the transport's table.
  std::vector<std::pair<uint8_t, uint8_t>> Recorded() const {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (int i = 0; i < transport_.device_count(); ++i) {
      out.emplace_back(transport_.device(i).host_adapter, transport_.device(i).target);
    }
    return out;
  }
  // Counts the ASPI log entries with the given command code.
  int CountLogged(uint8_t cmd) const {
    int n = 0;
    for (const auto& e : aspi_.log()) n += e.cmd == cmd ? 1 : 0;
    return n;
  }

  sim::VirtualDrive drive_{TestIdentity()};
  sim::FakeKernel kernel_;
  sim::FakeAspi aspi_{kernel_};
  sim::FakePassThrough pass_through_{kernel_};
  sim::ScriptedMessageBox boxes_;
  ScsiTransport transport_{kernel_, aspi_, pass_through_, boxes_};
};

// A platform id other than NT sends discovery through ASPI, and the pass-through interface set is
// never opened.
TEST_F(AspiDiscoveryTest, PlatformOtherThanNtUsesAspi) {
  kernel_.SetPlatformId(kPlatformWin32Windows);
  AddCdrom(0, 3);
  EXPECT_EQ(transport_.InitScsiTransport(), 1);
  EXPECT_FALSE(transport_.pass_through());
  EXPECT_EQ(Recorded(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 3}}));
  EXPECT_EQ(pass_through_.interface_set_opens(), 0);
}

// Devices are added out of order, yet they are recorded by adapter, then target. The fifth in scan
// order, (1,6), is dropped. The scan still queries 2 adapters × targets 0 to 6, which is 14
// device-type queries.
TEST_F(AspiDiscoveryTest, FiveCdromsRecordsFirstFourByAdapterThenTargetAndScansOn) {
  aspi_.SetAdapterCount(2);
  AddCdrom(1, 0);
  AddCdrom(0, 5);
  AddCdrom(0, 1);
  AddCdrom(1, 6);  // the fifth in scan order
  AddCdrom(0, 4);
  EXPECT_EQ(transport_.InitScsiTransport(), 4);
  EXPECT_EQ(Recorded(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {0, 4}, {0, 5}, {1, 0}}));
  // The scan went on to the last target of the last adapter all the same.
  EXPECT_EQ(CountLogged(kScGetDevType), 14);
  EXPECT_EQ(aspi_.log().back().ha, 1);
  EXPECT_EQ(aspi_.log().back().target, 6);
}

// Only targets 0 to 6 and LUN 0 are queried, which makes 7 queries for one adapter, so neither
// device here is reachable.
TEST_F(AspiDiscoveryTest, TargetSevenAndLunOneAreNotFound) {
  AddCdrom(0, 7);
  AddCdrom(0, 2, 1);
  EXPECT_EQ(transport_.InitScsiTransport(), 0);
  for (const auto& e : aspi_.log()) {
    if (e.cmd != kScGetDevType) continue;
    EXPECT_LT(e.target, 7);
    EXPECT_EQ(e.lun, 0);
  }
  EXPECT_EQ(CountLogged(kScGetDevType), 7);
}

// A direct-access device at target 0 is passed over; only the CD-ROM at target 1 is recorded.
TEST_F(AspiDiscoveryTest, OnlyDeviceTypeFiveCounts) {
  sim::AspiDevice disk;
  disk.target = 0;
  disk.device_type = 0;  // direct access
  aspi_.AddDevice(disk);
  AddCdrom(0, 1);
  EXPECT_EQ(transport_.InitScsiTransport(), 1);
  EXPECT_EQ(transport_.device(0).target, 1);
}

// With no ASPI layer, discovery returns 0 before any ASPI call is logged and shows no box.
TEST_F(AspiDiscoveryTest, NoAspiLayerGivesZeroWithoutAnyMessage) {
  aspi_.SetInstalled(false);
  AddCdrom(0, 1);
  EXPECT_EQ(transport_.InitScsiTransport(), 0);
  EXPECT_EQ(boxes_.count(), 0u);
  EXPECT_TRUE(aspi_.log().empty());
}

TEST_F(AspiDiscoveryTest, LayerWithoutBothEntryPointsGivesZero) {
  aspi_.SetMissingEntryPoint(true);
  AddCdrom(0, 1);
  EXPECT_EQ(transport_.InitScsiTransport(), 0);
  EXPECT_TRUE(aspi_.log().empty());
}

// Each case gets its own fakes and transport, so the state of one discovery cannot carry into the
// next.
TEST_F(AspiDiscoveryTest, SupportInfoMustReportCompleteAndAnAdapter) {
  struct Case {
    uint8_t status;
    uint8_t adapters;
    int expected;
  };
  // Only complete status together with at least one adapter finds the device; a bad status or zero
  // adapters gives 0.
  const Case cases[] = {{kSsComp, 1, 1}, {kSsNoAdapters, 1, 0}, {kSsErr, 1, 0}, {kSsComp, 0, 0}};
  for (const Case& c : cases) {
    sim::VirtualDrive drive{TestIdentity()};
    sim::FakeKernel kernel;
    sim::FakeAspi aspi{kernel};
    sim::FakePassThrough pass_through{kernel};
    sim::ScriptedMessageBox boxes;
    ScsiTransport transport{kernel, aspi, pass_through, boxes};
    sim::AspiDevice device;
    device.drive = &drive;
    aspi.AddDevice(device);
    aspi.SetSupportStatus(c.status);
    aspi.SetAdapterCount(c.adapters);
    EXPECT_EQ(transport.InitScsiTransport(), c.expected)
        << "status " << int{c.status} << " adapters " << int{c.adapters};
    EXPECT_EQ(boxes.count(), 0u);
  }
}

// After the adapter inquiry for adapter 0 fails, no device-type query goes to adapter 0 at all.
TEST_F(AspiDiscoveryTest, FailedAdapterInquirySkipsThatAdapterOnly) {
  aspi_.SetAdapterCount(2);
  aspi_.FailHaInquiry(0);
  AddCdrom(0, 1);
  AddCdrom(1, 2);
  EXPECT_EQ(transport_.InitScsiTransport(), 1);
  EXPECT_EQ(Recorded(), (std::vector<std::pair<uint8_t, uint8_t>>{{1, 2}}));
  for (const auto& e : aspi_.log()) {
    if (e.cmd == kScGetDevType) {
      EXPECT_EQ(e.ha, 1);
    }
  }
}

// Fails the query for adapter 0, target 1 only; the scan goes on and records target 3.
TEST_F(AspiDiscoveryTest, FailedDeviceTypeQuerySkipsThatTarget) {
  aspi_.FailDeviceTypeQuery(0, 1);
  AddCdrom(0, 1);
  AddCdrom(0, 3);
  EXPECT_EQ(transport_.InitScsiTransport(), 1);
  EXPECT_EQ(transport_.device(0).target, 3);
}

// The second run keeps the loaded library and rewrites the table from index 0, so the newly added
// (0,1) sorts ahead of (0,3).
TEST_F(AspiDiscoveryTest, SecondRunKeepsTheLibraryAndRefillsFromTheFirstEntry) {
  AddCdrom(0, 3);
  EXPECT_EQ(transport_.InitScsiTransport(), 1);
  AddCdrom(0, 1);
  EXPECT_EQ(transport_.InitScsiTransport(), 2);
  EXPECT_EQ(Recorded(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {0, 3}}));
  EXPECT_EQ(aspi_.load_calls(), 1);
}

// An index must be below the device count; a rejected index leaves the earlier selection in place.
// Commands then go to the selected adapter and target, with LUN 0.
TEST_F(AspiDiscoveryTest, SelectDeviceChecksTheDeviceCountAndAddressesCommands) {
  aspi_.SetAdapterCount(2);
  AddCdrom(0, 1);
  AddCdrom(1, 4);
  ASSERT_EQ(transport_.InitScsiTransport(), 2);
  ASSERT_EQ(transport_.SelectDevice(1), 1);
  EXPECT_EQ(transport_.selected_index(), 1);

  EXPECT_EQ(transport_.SelectDevice(2), 0);  // index equal to the count
  EXPECT_EQ(transport_.SelectDevice(255), 0);
  EXPECT_EQ(transport_.selected_index(), 1);

  uint8_t inquiry[56] = {};
  ASSERT_EQ(InquiryCommand(transport_, inquiry, sizeof inquiry), 1);
  const auto exec = aspi_.ExecLog();
  ASSERT_EQ(exec.size(), 1u);
  EXPECT_EQ(exec[0].ha, 1);
  EXPECT_EQ(exec[0].target, 4);
  EXPECT_EQ(exec[0].lun, 0);
}

// The constructor body runs after the members are built, so the NT platform id is set before any
// test calls InitScsiTransport.
class PassThroughDiscoveryTest : public ::testing::Test {
 protected:
  PassThroughDiscoveryTest() { kernel_.SetPlatformId(kPlatformWin32Nt); }
  void AddInterfaces(int n) {
    for (int i = 0; i < n; ++i) {
      // Gives each interface a distinct path that ends in its index.
      pass_through_.AddInterface("\\\\?\\cdrom#" + std::to_string(i), &drive_);
    }
  }

  sim::VirtualDrive drive_{TestIdentity()};
  sim::FakeKernel kernel_;
  sim::FakeAspi aspi_{kernel_};
  sim::FakePassThrough pass_through_{kernel_};
  sim::ScriptedMessageBox boxes_;
  ScsiTransport transport_{kernel_, aspi_, pass_through_, boxes_};
};

// Each entry holds its own open handle with path, target and LUN all 0, and the interface set is
// closed again after discovery.
TEST_F(PassThroughDiscoveryTest, NtPlatformSetsThePassThroughFlagAndOpensEachInterface) {
  AddInterfaces(3);
  EXPECT_EQ(transport_.InitScsiTransport(), 3);
  EXPECT_TRUE(transport_.pass_through());
  EXPECT_EQ(transport_.device_count(), 3);
  EXPECT_EQ(transport_.interface_count(), 3u);
  EXPECT_EQ(aspi_.load_calls(), 0);
  for (uint32_t i = 0; i < 3; ++i) {
    const DeviceRecord& entry = transport_.device(static_cast<int>(i));
    EXPECT_EQ(entry.handle, pass_through_.HandleOf(i));
    EXPECT_NE(entry.handle, nullptr);
    EXPECT_EQ(entry.path_id, 0);
    EXPECT_EQ(entry.target, 0);
    EXPECT_EQ(entry.lun, 0);
  }
  EXPECT_FALSE(pass_through_.interface_set_open());
}

// A fifth interface is neither opened nor counted, so its handle stays null.
TEST_F(PassThroughDiscoveryTest, InterfacesAfterTheFourthAreNeitherOpenedNorCounted) {
  AddInterfaces(5);
  EXPECT_EQ(transport_.InitScsiTransport(), 4);
  EXPECT_EQ(transport_.interface_count(), 4u);
  EXPECT_EQ(pass_through_.opened_paths().size(), 4u);
  EXPECT_EQ(pass_through_.HandleOf(4), nullptr);
}

// The first run has no interfaces. The second has one but cannot open the set, so the interface
// count is 0 and even index 0 cannot be selected.
TEST_F(PassThroughDiscoveryTest, NoInterfaceOrNoSetGivesZero) {
  EXPECT_EQ(transport_.InitScsiTransport(), 0);
  AddInterfaces(1);
  pass_through_.FailInterfaceSet(true);
  EXPECT_EQ(transport_.InitScsiTransport(), 0);
  EXPECT_EQ(transport_.interface_count(), 0u);
  EXPECT_EQ(transport_.SelectDevice(0), 0);
  EXPECT_EQ(boxes_.count(), 0u);
}

// An interface whose details cannot be read, or that cannot be opened, still takes a slot in the
// table, with a null handle and no box.
TEST_F(PassThroughDiscoveryTest, UnreadableOrUnopenableInterfaceIsCountedWithoutHandle) {
  AddInterfaces(3);
  pass_through_.FailInterfaceDetail(1);
  pass_through_.FailOpen(2, 5);
  EXPECT_EQ(transport_.InitScsiTransport(), 3);
  EXPECT_NE(transport_.device(0).handle, nullptr);
  EXPECT_EQ(transport_.device(1).handle, nullptr);
  EXPECT_EQ(transport_.device(2).handle, nullptr);
  EXPECT_EQ(boxes_.count(), 0u);
}

// The null handle is passed on to the device call. Each of the 5 attempts fails and shows the
// system text in a box, and nothing reaches the drive.
TEST_F(PassThroughDiscoveryTest, CommandToAnInterfaceWithoutHandleFailsInTheTransport) {
  AddInterfaces(2);
  pass_through_.FailOpen(1, 5);
  ASSERT_EQ(transport_.InitScsiTransport(), 2);
  ASSERT_EQ(transport_.SelectDevice(1), 1);  // checked against the interface count
  pass_through_.SetSystemText(sim::kErrorInvalidHandle, "The handle is invalid.");

  uint8_t inquiry[56] = {};
  EXPECT_EQ(InquiryCommand(transport_, inquiry, sizeof inquiry), 0);
  ASSERT_EQ(pass_through_.log().size(), 5u);
  EXPECT_EQ(pass_through_.log()[0].handle, nullptr);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>(5, "The handle is invalid."));
  EXPECT_TRUE(drive_.trace().empty());
}

// Selection is checked against the interface count of 2, and the command then uses the handle of
// interface 1.
TEST_F(PassThroughDiscoveryTest, SelectDeviceCopiesTheEntryAndChecksTheInterfaceCount) {
  AddInterfaces(2);
  ASSERT_EQ(transport_.InitScsiTransport(), 2);
  EXPECT_EQ(transport_.SelectDevice(1), 1);
  EXPECT_EQ(transport_.SelectDevice(2), 0);
  EXPECT_EQ(transport_.selected_index(), 1);

  uint8_t inquiry[56] = {};
  ASSERT_EQ(InquiryCommand(transport_, inquiry, sizeof inquiry), 1);
  ASSERT_EQ(pass_through_.log().size(), 1u);
  EXPECT_EQ(pass_through_.log()[0].handle, pass_through_.HandleOf(1));
}

}  // namespace
}  // namespace odflash::testing
