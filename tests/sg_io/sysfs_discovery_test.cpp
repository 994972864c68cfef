// The real binding reads /sys/class/scsi_generic; checked against a tree
// built the way the kernel lays it out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scsi/sg_io_system_linux.h"

namespace odflash::testing {
namespace {

namespace fs = std::filesystem;

// Builds a sysfs-shaped tree inside a fresh temporary folder for each test, and deletes the whole
// folder afterwards.
class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so after the call pattern holds the name of the folder
    // it created.
    char pattern[] = "/tmp/odflash-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes the attribute files of one generic node. Vendor and model get trailing spaces, which
  // the listing test expects to be trimmed. The block subfolder is only made when a block name is
  // given, which is how a node without a block device is laid out.
  void AddGeneric(const std::string& name, const std::string& type, const std::string& vendor,
                  const std::string& block) {
    const fs::path device = root_ / "sys/class/scsi_generic" / name / "device";
    fs::create_directories(device);
    std::ofstream(device / "type") << type << "\n";
    std::ofstream(device / "vendor") << vendor << "  \n";
    std::ofstream(device / "model") << "CD-RW TESTDRIVE \n";
    std::ofstream(device / "rev") << "1.10\n";
    if (!block.empty()) fs::create_directories(device / "block" / block);
  }

  fs::path root_;
};

TEST_F(SysfsTree, ListsEveryGenericDeviceInNumberOrderWithTypeAndBlockDevice) {
  // The nodes are added out of order and include sg10. The expected order sg0, sg2, sg10 therefore
  // shows sorting by number; text order would put sg10 before sg2.
  AddGeneric("sg10", "5", "LATE", "sr1");
  AddGeneric("sg0", "0", "DISK", "");
  AddGeneric("sg2", "5", "ODVENDOR", "sr0");
  // The first argument is the sysfs root, under which class/scsi_generic is read. The second is
  // the folder that device names are joined to, giving /dev/sgN.
  LinuxSgIoSystem system((root_ / "sys").string(), "/dev");
  const auto devices = system.ListDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].generic_path, "/dev/sg0");
  EXPECT_EQ(devices[0].peripheral_type, 0);
  EXPECT_EQ(devices[1].generic_path, "/dev/sg2");
  EXPECT_EQ(devices[1].peripheral_type, 5);
  EXPECT_EQ(devices[1].block_path, "/dev/sr0");
  EXPECT_EQ(devices[1].sysfs_vendor, "ODVENDOR");
  EXPECT_EQ(devices[1].sysfs_model, "CD-RW TESTDRIVE");
  EXPECT_EQ(devices[2].generic_path, "/dev/sg10");
}

// Nothing is created under the root, so the class folder is absent and the listing is simply empty
// instead of failing.
TEST_F(SysfsTree, NoClassFolderMeansNoDevice) {
  LinuxSgIoSystem system((root_ / "sys").string(), "/dev");
  EXPECT_TRUE(system.ListDevices().empty());
}

TEST_F(SysfsTree, OpeningAMissingNodeReportsItsErrno) {
  // The temporary root stands in as the device folder and no sg9 is made in it, so Open returns -1
  // and hands ENOENT back through error.
  LinuxSgIoSystem system((root_ / "sys").string(), root_.string());
  int error = 0;
  EXPECT_EQ(system.Open((root_ / "sg9").string(), true, &error), -1);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace odflash::testing
