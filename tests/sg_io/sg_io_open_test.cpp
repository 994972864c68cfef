// Opening a drive through the SG_IO back end: exclusive use for the update,
// and the refusals the user must understand.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "scsi/drive_commands.h"
#include "tests/sg_io/sg_io_rig.h"

namespace odflash::testing {
namespace {

// The transport's exclusive open makes the fake refuse a plain open of the same node with EBUSY.
// After Close the fake counts no open descriptors, so the next plain open succeeds. That
// descriptor is closed at the end so the fake is left balanced.
TEST(SgIoOpen, AnExclusiveOpenKeepsOtherProgramsOut) {
  SgRig rig;
  std::string message;
  ASSERT_EQ(rig.transport.Open("/dev/sg1", true, &message), SgOpenResult::kOpened);
  int error = 0;
  EXPECT_EQ(rig.sg.Open("/dev/sg1", false, &error), -1);
  EXPECT_EQ(error, EBUSY);
  rig.transport.Close();
  EXPECT_EQ(rig.sg.open_descriptors(), 0);
  const int fd = rig.sg.Open("/dev/sg1", false, &error);
  EXPECT_GE(fd, 0);
  rig.sg.Close(fd);
}

TEST(SgIoOpen, ADriveInUseIsRefusedAsBusyWithAClearMessage) {
  SgRig rig;
  // Marks sg1 as held by another program in shared mode. The test shows that an exclusive request
  // is then refused with the full message and the transport stays closed, while a shared open
  // still succeeds.
  rig.sg.HoldByOtherProgram("sg1", false);
  std::string message;
  EXPECT_EQ(rig.transport.Open("/dev/sg1", true, &message), SgOpenResult::kBusy);
  EXPECT_EQ(message,
            "/dev/sg1: the drive is busy: another program has it open; close that program (or "
            "unmount the disc) and try again");
  EXPECT_FALSE(rig.transport.is_open());
  // Shared use for identification is still possible.
  EXPECT_EQ(rig.transport.Open("/dev/sg1", false, &message), SgOpenResult::kOpened);
}

TEST(SgIoOpen, PermissionDeniedNamesTheDeviceAndWhatIsNeeded) {
  SgRig rig;
  // Opens of sg1 now fail with EACCES. Only two pieces of the message are checked, so the wording
  // around the device name and the capability may change freely.
  rig.sg.FailOpen("sg1", EACCES);
  std::string message;
  EXPECT_EQ(rig.transport.Open("/dev/sg1", true, &message), SgOpenResult::kPermission);
  EXPECT_NE(message.find("/dev/sg1: permission denied"), std::string::npos);
  EXPECT_NE(message.find("CAP_SYS_RAWIO"), std::string::npos);
}

TEST(SgIoOpen, AMissingDeviceIsSaidSo) {
  SgRig rig;
  std::string message;
  // sg7 was never added to the fake, so the open reports kMissing rather than a permission or busy
  // result.
  EXPECT_EQ(rig.transport.Open("/dev/sg7", false, &message), SgOpenResult::kMissing);
  EXPECT_EQ(message, "/dev/sg7: no such device");
}

// The rig already has sg1 with type 5 and block name sr0. Here sg0 is added with type 0 and sg2
// with type 5 and no block name. Only the two type-5 nodes come back, in node order, and the one
// without a block node gets an empty block_path.
TEST(SgIoOpen, OnlyOpticalDrivesAreFound) {
  SgRig rig;
  sim::VirtualDrive disk(SgTestIdentity());
  rig.sg.AddDevice("sg0", &disk, 0);
  sim::VirtualDrive second(SgTestIdentity());
  rig.sg.AddDevice("sg2", &second, 5);
  const auto drives = rig.transport.FindOpticalDrives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].generic_path, "/dev/sg1");
  EXPECT_EQ(drives[0].block_path, "/dev/sr0");
  EXPECT_EQ(drives[1].generic_path, "/dev/sg2");
  EXPECT_EQ(drives[1].block_path, "");
}

TEST(SgIoOpen, ADriveThatDropsOffComesBackUnderItsNewName) {
  SgRig rig;
  // The expectations below show what happens once the drive drops off after the update order: two
  // scans find nothing, and the third finds the drive again as sg4.
  rig.sg.DropOffAfterUpdateOrder("sg1", 2, "sg4");
  ASSERT_TRUE(rig.Ready());
  uint8_t chunk[4] = {1, 2, 3, 4};
  ASSERT_EQ(WriteBufferCommand(rig.transport, chunk, 0, 4, kModeData), 1);
  // A length of 0 with the update mode is the update order itself; it is acknowledged with 1
  // before the drive drops off.
  ASSERT_EQ(WriteBufferCommand(rig.transport, chunk, 0, 0, kModeUpdate), 1);
  uint8_t data[56] = {};
  // With the node gone, INQUIRY returns 0 and last_failure records kGone instead of a SCSI error.
  EXPECT_EQ(InquiryCommand(rig.transport, data, sizeof data), 0);
  EXPECT_EQ(rig.transport.last_failure().outcome, SgOutcome::kGone);
  EXPECT_TRUE(rig.transport.FindOpticalDrives().empty());
  EXPECT_TRUE(rig.transport.FindOpticalDrives().empty());
  const auto back = rig.transport.FindOpticalDrives();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].generic_path, "/dev/sg4");
  // A null message pointer is accepted. Once reopened under the new name, INQUIRY works again.
  EXPECT_EQ(rig.transport.Open("/dev/sg4", true, nullptr), SgOpenResult::kOpened);
  EXPECT_EQ(InquiryCommand(rig.transport, data, sizeof data), 1);
}

}  // namespace
}  // namespace odflash::testing
