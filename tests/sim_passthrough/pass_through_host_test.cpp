// The pass-through host as Wine's SG_IO calls reach it: the command without
// data that arrives "from the device" with length 0, sense cut to the
// caller's room, a hung command as the driver's time-out (ETIME), the
// address query, the state file and trace; and which drives get a CD-ROM
// interface, with the registry entries that present them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/passthrough_host/cdrom_interfaces.h"
#include "sim/passthrough_host/pass_through_host.h"
#include "sim/passthrough_host/sg_io_bridge_linux.h"

namespace odflash::sim {
namespace {

// Keeps the host's trace lines in memory so the tests can check the last ones.
class MemoryTrace : public TraceSink {
 public:
  void Write(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Drive 0 is the CD-ROM at adapter 1, target 3, lun 2. Its first read fails not-ready once and its
// first inquiry hangs once. Drive 1 has type 0.
const char kDrives[] =
    "drive adapter=1 target=3 lun=2 vendor=ODSIM model=OD-5224S version=1.0A\n"
    "drive adapter=0 target=2 type=0 model=DISK\n"
    "fault drive=0 kind=read effect=not_ready times=1\n"
    "fault drive=0 kind=inquiry effect=hang times=1\n";

class PassThroughHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named from the random seed and the test's name, and the
    // folder is emptied first in case an earlier run left it behind.
    folder_ = std::filesystem::temp_directory_path() /
              ("odflash-pt-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::string error;
    ASSERT_TRUE(ParseDriveDescription(kDrives, &description_, &error)) << error;
    paths_.description = (folder_ / "odflash-drives.txt").string();
    paths_.state_dir = folder_.string();
    host_.Configure(description_, paths_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Builds a header for a 12-byte command with a 32-byte sense buffer and a 30000 ms time-out;
  // that time-out reappears in the trace as timeout_ms=30000.
  sg_io_hdr_t Header(uint8_t* cdb, int direction, uint8_t* data, unsigned length) {
    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.cmd_len = 12;
    header.cmdp = cdb;
    header.dxfer_direction = direction;
    header.dxferp = data;
    header.dxfer_len = length;
    header.sbp = sense_;
    header.mx_sb_len = 32;
    header.timeout = 30000;
    return header;
  }

  std::filesystem::path folder_;
  DriveDescription description_;
  LayerPaths paths_;
  MemoryTrace trace_;
  SimPassThroughHost host_{trace_, nullptr};
  uint8_t sense_[32] = {};
};

TEST_F(PassThroughHostTest, AWholeUpdateWithTheOrderArrivingFromTheDeviceWithoutData) {
  std::vector<uint8_t> image(2048, 0x5A);
  for (uint32_t offset = 0; offset < image.size(); offset += 1024) {
    // Byte 4 carries offset >> 8, so it is 0 and then 4 for the two 1024-byte chunks of the
    // 2048-byte image. Bytes 7 and 8 give 0x0400, the 1024 of dxfer_len.
    uint8_t write[12] = {0x33, 0x0C, 0xF1, 0, static_cast<uint8_t>(offset >> 8), 0, 0, 0x04, 0x00, 'V', 'T', 'X'};
    sg_io_hdr_t header = Header(write, SG_DXFER_TO_DEV, image.data() + offset, 1024);
    int error = 0;
    ASSERT_EQ(AnswerSgIo(host_, 0, &header, &error), 0);
    EXPECT_EQ(header.status, 0);
    EXPECT_EQ(header.resid, 0);
  }
  // The system sends a command without data "from the device", length 0.
  uint8_t order[12] = {0x33, 0x0C, 0xF1, 0, 0, 0, 0x80, 0, 0, 'V', 'T', 'X'};
  // A null buffer with length 0 is accepted here, unlike a null buffer with a nonzero length,
  // which is refused further down.
  sg_io_hdr_t header = Header(order, SG_DXFER_FROM_DEV, nullptr, 0);
  int error = 0;
  ASSERT_EQ(AnswerSgIo(host_, 0, &header, &error), 0);
  EXPECT_EQ(header.status, 0);
  EXPECT_EQ(host_.drive(0).program_count(), 1);
  EXPECT_TRUE(std::filesystem::exists(host_.state_path(0)));
  // The programming note is the last trace line, so the command's own SG_IO line comes just before
  // it.
  EXPECT_EQ(trace_.lines.back().rfind("# drive 0 programmed", 0), 0u);
  const std::string& line = trace_.lines[trace_.lines.size() - 2];
  // The line shows len=0 and flags=0x40, while the separate dir field keeps from_device.
  EXPECT_EQ(line.rfind("SG_IO ha=1 target=3 lun=2 flags=0x40 cdb=330CF1000000800000565458 len=0 status=0x01 ", 0),
            0u)
      << line;
  EXPECT_NE(line.find(" dir=from_device timeout_ms=30000 "), std::string::npos) << line;
}

TEST_F(PassThroughHostTest, CheckConditionHandsBackSenseWithinTheRoomAndTheResidue) {
  uint8_t read[12] = {0x33, 0x0C, 0xF2, 0, 0, 0, 0, 0x04, 0x00, 'V', 'T', 'X'};
  uint8_t data[1024] = {};
  sg_io_hdr_t header = Header(read, SG_DXFER_FROM_DEV, data, 1024);
  // A room of 14 bytes cuts the sense to bytes 0 to 13, so bytes 12 and 13 are the last ones
  // written.
  header.mx_sb_len = 14;
  int error = 0;
  ASSERT_EQ(AnswerSgIo(host_, 0, &header, &error), 0);
  // Status 2 is the SCSI check condition, which comes from the drive's one-time not-ready fault on
  // this first read.
  EXPECT_EQ(header.status, 2);
  EXPECT_EQ(header.sb_len_wr, 14);
  EXPECT_EQ(sense_[12], 0x04);
  EXPECT_EQ(sense_[13], 0x01);
  EXPECT_EQ(header.resid, 1024);  // nothing moved
  EXPECT_NE(header.info & SG_INFO_CHECK, 0u);
}

TEST_F(PassThroughHostTest, AHungCommandIsTheDriversTimeOut) {
  uint8_t inquiry[12] = {0x12, 0, 0, 0, 56, 0, 0, 0, 0, 0, 0, 0};
  uint8_t data[56] = {};
  sg_io_hdr_t header = Header(inquiry, SG_DXFER_FROM_DEV, data, 56);
  int error = 0;
  // The hang gives -1 with ETIME instead of a status. The same header sent again is answered,
  // because the fault held for only one time.
  EXPECT_EQ(AnswerSgIo(host_, 0, &header, &error), -1);
  EXPECT_EQ(error, ETIME);
  EXPECT_NE(trace_.lines.back().find(" completion=timeout"), std::string::npos);
  // The next one is answered.
  EXPECT_EQ(AnswerSgIo(host_, 0, &header, &error), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 8, 5), "ODSIM");
}

TEST_F(PassThroughHostTest, AHeaderTheDriverWouldRefuse) {
  uint8_t inquiry[12] = {0x12};
  // A nonzero buffer length with a null buffer gives -1 and EINVAL. An interface id other than 'S'
  // also gives -1, and its errno is not checked.
  sg_io_hdr_t header = Header(inquiry, SG_DXFER_FROM_DEV, nullptr, 56);
  int error = 0;
  EXPECT_EQ(AnswerSgIo(host_, 0, &header, &error), -1);
  EXPECT_EQ(error, EINVAL);
  header = Header(inquiry, SG_DXFER_NONE, nullptr, 0);
  header.interface_id = 'Q';
  EXPECT_EQ(AnswerSgIo(host_, 0, &header, &error), -1);
}

TEST_F(PassThroughHostTest, TheAddressIsTheDriveLines) {
  IdLun id{};
  AnswerGetIdLun(host_.AddressOf(0), &id);
  // Target 3 fills the low byte, lun 2 the next byte and adapter 1 the top byte: 3 + 512 +
  // 16777216 = 16777731.
  EXPECT_EQ(id.dev_id, 3 | 2 << 8 | 0 << 16 | 1 << 24);
}

TEST(CdromInterfaces, OnlyCdromDrivesInDescriptionOrderWithTheirRegistryEntries) {
  DriveDescription description;
  std::string error;
  ASSERT_TRUE(ParseDriveDescription("drive adapter=1 target=3 model=A\n"
                                    "drive adapter=0 target=2 type=0 model=DISK\n"
                                    "drive adapter=0 target=5 model=B open_error=5\n",
                                    &description, &error));
  // The type-0 drive is left out, so the two interfaces keep drive numbers 0 and 2 from the
  // description while their instance ids count 00 and 01.
  const std::vector<CdromInterface> interfaces = CdromInterfaces(description, "/x/odflash-drives.txt");
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[0].drive, 0u);
  EXPECT_EQ(interfaces[0].instance_id, "SCSI\\CDROM&ODFLASH_SIM\\00&1&3&0");
  EXPECT_EQ(interfaces[0].symbolic_link,
            "\\\\?\\SCSI#CDROM&ODFLASH_SIM#00&1&3&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_EQ(interfaces[0].dosdevice_name, "scsi#cdrom&odflash_sim#00&1&3&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}");
  // The device file sits beside the description file and takes its folder from that file's path.
  EXPECT_EQ(interfaces[0].device_file, "/x/odflash-cdrom-0.dev");
  EXPECT_TRUE(interfaces[0].opens);
  EXPECT_EQ(interfaces[1].drive, 2u);
  EXPECT_EQ(interfaces[1].instance_id, "SCSI\\CDROM&ODFLASH_SIM\\01&0&5&0");
  // A drive with open_error set is still listed, but it is marked as not opening.
  EXPECT_FALSE(interfaces[1].opens);

  // The file starts by deleting the whole class key and then writes one set of keys for each
  // interface.
  const std::string reg = CdromRegistryFile(interfaces);
  EXPECT_EQ(reg.rfind("REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\"
                      "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}]\n",
                      0),
            0u);
  const std::string key = "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\"
                          "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}\\##?#SCSI#CDROM&ODFLASH_SIM#00&1&3&0#"
                          "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
  EXPECT_NE(reg.find(key + "]\n\"DeviceInstance\"=\"SCSI\\\\CDROM&ODFLASH_SIM\\\\00&1&3&0\"\n"), std::string::npos);
  EXPECT_NE(reg.find(key + "\\#]\n\"SymbolicLink\"=\"\\\\\\\\?\\\\SCSI#CDROM&ODFLASH_SIM#00&1&3&0#"),
            std::string::npos);
  EXPECT_NE(reg.find(key + "\\#\\Control]\n\"Linked\"=dword:00000001\n"), std::string::npos);
  EXPECT_NE(reg.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\SCSI\\CDROM&ODFLASH_SIM\\00&1&3&0]\n"
                     "\"ClassGUID\"=\"{4d36e965-e325-11ce-bfc1-08002be10318}\"\n"),
            std::string::npos);
  // Without interfaces, only the removal.
  EXPECT_EQ(CdromRegistryFile({}).find("[HKEY"), std::string::npos);
}

}  // namespace
}  // namespace odflash::sim
