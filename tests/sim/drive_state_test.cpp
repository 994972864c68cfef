// Keeping a programmed drive's firmware in a file between processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/drive_state.h"
#include "sim/virtual_drive.h"
#include "tests/sim/sim_test_support.h"

namespace odflash::sim {
namespace {

// Each test uses one scratch file, which is deleted after the test.
class DriveStateFile : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(path_.c_str()); }

  std::string ReadFile() {
    std::ifstream file(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& bytes) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file << bytes;
  }

  // Builds real programmed state: a product with an embedded NUL, a 5000-byte image with a record
  // at 80, written in 1024-byte chunks and then programmed by an update order with mode 0x40.
  FirmwareState ProgrammedState() {
    DriveIdentity identity = test::SampleIdentity();
    identity.product = std::string("CD\0RW", 5);  // raw bytes survive
    VirtualDrive drive(identity);
    const std::vector<uint8_t> image = test::ImageWithRecordAt80(5000, "K52R-T    116A");
    for (uint32_t offset = 0; offset < image.size(); offset += 1024) {
      // The clamp makes the last chunk end at the image end; for 5000 bytes the fifth chunk starts
      // at 4096 and is 904 bytes long.
      const auto end = image.begin() + std::min<size_t>(offset + 1024, image.size());
      EXPECT_EQ(test::Write(drive, offset, {image.begin() + offset, end}).scsi_status, 0);
    }
    EXPECT_EQ(test::Update(drive, 0x40).scsi_status, 0);
    return drive.firmware_state();
  }

  std::string path_ = test::ScratchPath("drive.state");
};

TEST_F(DriveStateFile, LaterProcessSeesTheProgrammedVersion) {
  const FirmwareState saved = ProgrammedState();
  std::string error;
  ASSERT_TRUE(SaveFirmwareState(path_, saved, &error)) << error;

  FirmwareState loaded;
  // Loading must restore the programmed bytes, a program count of 1, the update mode, the raw
  // product bytes and the device type.
  ASSERT_EQ(LoadFirmwareState(path_, &loaded, &error), StateLoad::kLoaded) << error;
  EXPECT_EQ(loaded.programmed, saved.programmed);
  EXPECT_EQ(loaded.program_count, 1);
  EXPECT_EQ(loaded.last_update_mode, 0x40);
  EXPECT_EQ(loaded.identity.product, saved.identity.product);
  EXPECT_EQ(loaded.identity.product.substr(0, 5), std::string("CD\0RW", 5));
  EXPECT_EQ(loaded.identity.device_type, 5);

  VirtualDrive fresh(test::SampleIdentity());
  // A fresh drive given the loaded state answers the vendor block from the programmed image: bytes
  // 2 to 15 are the record text, not the sample identity's version.
  fresh.RestoreFirmwareState(loaded);
  uint8_t block[16] = {};
  const test::Cdb cdb = test::VendorInfoCdb(16);
  ASSERT_EQ(fresh.Execute(cdb.data(), DataDirection::kIn, block, 16).transferred, 16u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 2), 14), "K52R-T    116A");
}

TEST_F(DriveStateFile, UnprogrammedDriveRoundTrips) {
  VirtualDrive drive(test::SampleIdentity());
  std::string error;
  ASSERT_TRUE(SaveFirmwareState(path_, drive.firmware_state(), &error)) << error;
  FirmwareState loaded;
  // Preset to 7 so the test shows that loading overwrites the count with the saved 0.
  loaded.program_count = 7;
  ASSERT_EQ(LoadFirmwareState(path_, &loaded, &error), StateLoad::kLoaded) << error;
  EXPECT_TRUE(loaded.programmed.empty());
  EXPECT_EQ(loaded.program_count, 0);
  EXPECT_EQ(loaded.identity.version, "115K");
}

TEST_F(DriveStateFile, MissingFileIsToldApartAndChangesNothing) {
  FirmwareState state;
  state.program_count = 3;
  std::string error;
  // A missing file gives kMissing, not kDamaged, leaves the state untouched (3 stays 3) and still
  // names the path in the error.
  EXPECT_EQ(LoadFirmwareState(path_, &state, &error), StateLoad::kMissing);
  EXPECT_EQ(state.program_count, 3);
  EXPECT_NE(error.find(path_), std::string::npos);
}

TEST_F(DriveStateFile, DamagedFilesAreRefusedAndChangeNothing) {
  std::string error;
  ASSERT_TRUE(SaveFirmwareState(path_, ProgrammedState(), &error)) << error;
  const std::string good = ReadFile();
  // Every damaged case below is made from this good file, so each differs from a loadable file in
  // only one way.
  const size_t model_line = good.find("model ");
  ASSERT_NE(model_line, std::string::npos);

  std::string bad_hex = good;
  // The position just after "model " holds hex digits; putting g there makes it not hex.
  bad_hex[model_line + 6] = 'g';
  std::string reordered = good;
  // Four characters starting at "type " become "typo", so the key is wrong while the layout stays
  // the same.
  reordered.replace(good.find("type "), 4, "typo");
  // Keeps the header, then claims an image of 2097153 bytes, one more than 2 MiB. It is followed
  // by that many zero bytes, so the length matches and only the size limit can refuse it.
  std::string huge = good.substr(0, good.find("image ")) + "image 2097153\n";

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"other file", "drive adapter=0 target=1\n"},
      {"image cut short", good.substr(0, good.size() - 1)},
      {"byte after the image", good + "x"},
      {"header cut", good.substr(0, model_line + 3)},
      {"bad hex digit", bad_hex},
      {"wrong key", reordered},
      {"model field too short", good.substr(0, model_line) + "model 41\n" + good.substr(good.find("version "))},
      {"image larger than the buffer", huge + std::string(2097153, '\0')},
  };
  for (const auto& c : cases) {
    WriteFile(c.bytes);
    FirmwareState state;
    // The count is preset to 9 and must survive each refusal; the error must begin with the path
    // and a colon.
    state.program_count = 9;
    EXPECT_EQ(LoadFirmwareState(path_, &state, &error), StateLoad::kDamaged) << c.name;
    EXPECT_EQ(state.program_count, 9) << c.name;
    EXPECT_EQ(error.rfind(path_ + ": ", 0), 0u) << c.name << ": " << error;
  }
}

TEST_F(DriveStateFile, SaveIntoAMissingFolderFails) {
  std::string error;
  // The folder is never created, so the save cannot open the file; the error must name the full
  // path.
  const std::string nowhere = ::testing::TempDir() + "no-such-folder-odflash/drive.state";
  EXPECT_FALSE(SaveFirmwareState(nowhere, FirmwareState(), &error));
  EXPECT_NE(error.find(nowhere), std::string::npos) << error;
}

}  // namespace
}  // namespace odflash::sim
