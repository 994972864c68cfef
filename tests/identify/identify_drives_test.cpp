// Identification through the device layer: ScsiTransport over the fake ASPI
// layer or the fake pass-through, answered by virtual drives, some of which
// answer garbage or nothing at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "package/drive_identity.h"
#include "scsi/scsi_transport.h"
#include "sim/fakes/fake_aspi.h"
#include "sim/fakes/fake_kernel.h"
#include "sim/fakes/fake_pass_through.h"
#include "sim/fakes/scripted_message_box.h"
#include "sim/virtual_drive.h"

namespace odflash {
namespace {

enum class Backend { kAspi, kPassThrough };

sim::DriveIdentity Identity(std::string vendor, std::string product, std::string revision, std::string model,
                            std::string version) {
  sim::DriveIdentity identity;
  identity.vendor = std::move(vendor);
  identity.product = std::move(product);
  identity.revision = std::move(revision);
  identity.model = std::move(model);
  identity.version = std::move(version);
  return identity;
}

// Drives on one back end; a null entry is a device that is present but whose
// commands all fail.
class Bench {
 public:
  // Members are built in declaration order, so kernel_ exists before aspi_, pass_through_ and
  // transport take it. Drives are added only after transport is built, and InitScsiTransport runs
  // last so it sees all of them.
  Bench(Backend backend, const std::vector<sim::VirtualDrive*>& drives)
      : aspi_(kernel_), pass_through_(kernel_), transport(kernel_, aspi_, pass_through_, boxes) {
    kernel_.SetPlatformId(backend == Backend::kAspi ? kPlatformWin32Windows : kPlatformWin32Nt);
    // Position in the vector becomes the ASPI target id or the number in the interface path, so
    // drive i is device i and fills DriveInfo i.
    for (size_t i = 0; i < drives.size(); ++i) {
      if (backend == Backend::kAspi) {
        sim::AspiDevice device;
        device.target = static_cast<uint8_t>(i);
        device.drive = drives[i];
        aspi_.AddDevice(device);
      } else {
        pass_through_.AddInterface("\\\\?\\cdrom" + std::to_string(i), drives[i]);
      }
    }
    devices = transport.InitScsiTransport();
  }

  sim::FakeKernel kernel_;
  sim::FakeAspi aspi_;
  sim::FakePassThrough pass_through_;
  sim::ScriptedMessageBox boxes;
  ScsiTransport transport;
  int devices = 0;
};

class Identification : public ::testing::TestWithParam<Backend> {};

INSTANTIATE_TEST_SUITE_P(, Identification, ::testing::Values(Backend::kAspi, Backend::kPassThrough),
                         [](const auto& info) {
                           return std::string(info.param == Backend::kAspi ? "Aspi" : "PassThrough");
                         });

// Short inputs come back padded with blanks to widths 8, 16, 4, 10 and 4 (vendor, product,
// revision, model, version): "VENDOR" becomes "VENDOR  " and "K52R-T" becomes "K52R-T    ". Inputs
// already at full width keep their own trailing blanks.
TEST_P(Identification, CopiesTheFiveFieldsByteForByte) {
  sim::VirtualDrive first(Identity("VENDOR", "CD-RW 52X", "1.0", "K52R-T", "114Z"));
  sim::VirtualDrive second(Identity("OTHERCO ", "DVD DRIVE 16X   ", "2.01", "K52R-TA   ", "1160"));
  Bench bench(GetParam(), {&first, &second});
  ASSERT_EQ(bench.devices, 2);

  DriveInfo drives[2];
  IdentifyDrives(bench.transport, drives, 2);

  // Fixed widths, blanks kept.
  EXPECT_EQ(drives[0].strVendor, "VENDOR  ");
  EXPECT_EQ(drives[0].strProduct, "CD-RW 52X       ");
  EXPECT_EQ(drives[0].strRevision, "1.0 ");
  EXPECT_EQ(drives[0].strModel, "K52R-T    ");
  EXPECT_EQ(drives[0].strVersion, "114Z");
  EXPECT_EQ(drives[1].strVendor, "OTHERCO ");
  EXPECT_EQ(drives[1].strProduct, "DVD DRIVE 16X   ");
  EXPECT_EQ(drives[1].strRevision, "2.01");
  EXPECT_EQ(drives[1].strModel, "K52R-TA   ");
  EXPECT_EQ(drives[1].strVersion, "1160");

  // Each drive was asked once for 56 bytes of INQUIRY and 16 of the vendor
  // block, in that order; the last one stays selected.
  for (const sim::VirtualDrive* drive : {&first, &second}) {
    ASSERT_EQ(drive->trace().size(), 2u);
    EXPECT_EQ(drive->trace()[0].kind, sim::CommandKind::kInquiry);
    // Byte 4 of the six-byte INQUIRY command block is the allocation length; both it and the
    // transfer length must be 56.
    EXPECT_EQ(drive->trace()[0].cdb[4], 56);
    EXPECT_EQ(drive->trace()[0].length, 56u);
    EXPECT_EQ(drive->trace()[1].kind, sim::CommandKind::kReadVendorInfo);
    EXPECT_EQ(drive->trace()[1].cdb[8], 16);
    EXPECT_EQ(drive->trace()[1].length, 16u);
  }
  // Devices are selected in order and nothing reselects an earlier one afterwards, so the last
  // index, 1, remains selected.
  EXPECT_EQ(bench.transport.selected_index(), 1);

  // The DOS-only rule and the matching on what was read.
  sim::ScriptedMessageBox box;
  // Drive 0 is K52R-T at 114Z, which the DOS-only rule refuses with one message; drive 1 is
  // K52R-TA at 1160, which is accepted silently.
  EXPECT_FALSE(CheckDosOnlyModel(drives[0], box));
  EXPECT_TRUE(CheckDosOnlyModel(drives[1], box));
  EXPECT_EQ(box.texts(), std::vector<std::string>{"This drive must be updated in DOS !!"});
  ImageEntry images[2];
  images[0].strVersion = "K52R-T    115K";
  images[1].strVersion = "K52R-TA   1161";
  // The first ten characters of "K52R-T    115K" are "K52R-T    ", equal to drive 0's model, and
  // "K52R-TA   1161" matches only drive 1. The total over both drives is therefore 1 + 1 = 2.
  EXPECT_EQ(CountMatchingImages(drives[0], images, 2), 1);
  EXPECT_EQ(CountAllMatches(drives, 2, images, 2), 2);
}

TEST_P(Identification, GarbageAnswersAreKeptAsTheyArrived) {
  // NUL bytes inside fields, bytes above 0x7F, no NUL at all.
  const std::string product("\xFF\xFE\x80 DRIVE\0\0\0\0\0\0\0", 16);
  const std::string model("K52R-T\0\0\0\0", 10);
  sim::VirtualDrive drive(Identity("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", product, "\x01\x02\x03\x04", model,
                                   "\x7F\x80\x81\x82"));
  Bench bench(GetParam(), {&drive});
  DriveInfo info;
  IdentifyDrives(bench.transport, &info, 1);
  EXPECT_EQ(info.strVendor, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(info.strProduct, product);
  EXPECT_EQ(info.strProduct.size(), 16u);
  EXPECT_EQ(FieldText(info.strProduct), "\xFF\xFE\x80 DRIVE");
  EXPECT_EQ(info.strRevision, "\x01\x02\x03\x04");
  EXPECT_EQ(info.strModel, model);
  EXPECT_EQ(FieldText(info.strModel), "K52R-T");
  EXPECT_EQ(info.strVersion, "\x7F\x80\x81\x82");

  // NULs instead of blanks: not the DOS-only model, and matches only an
  // image whose version text is just "K52R-T".
  sim::ScriptedMessageBox box;
  // The DOS-only rule compares all ten model bytes, so "K52R-T" followed by four NULs is not
  // "K52R-T    " and the drive is accepted.
  EXPECT_TRUE(CheckDosOnlyModel(info, box));
  ImageEntry images[2];
  images[0].strVersion = "K52R-T    114Z";
  images[1].strVersion = "K52R-T";
  // Image 0's first ten characters "K52R-T    " differ from the text "K52R-T" that FieldText
  // leaves, while image 1's version is exactly that text. Passing images + 1 with a count of 1
  // checks only the second entry.
  EXPECT_EQ(CountMatchingImages(info, images, 1), 0);
  EXPECT_EQ(CountMatchingImages(info, images + 1, 1), 1);
}

TEST_P(Identification, ChangedBytesInTheAnswerAreCopiedAsTheyCame) {
  sim::VirtualDrive drive(Identity("VENDOR", "CD-RW 52X", "1.0", "K52R-T", "114Z"));
  // Both commands get a data-corrupting fault. The expected fields show the first byte of each
  // answer changed and copied as it came, so the model no longer matches the K52R-T image.
  for (sim::CommandKind kind : {sim::CommandKind::kInquiry, sim::CommandKind::kReadVendorInfo}) {
    sim::Fault fault;
    fault.kind = kind;
    fault.effect = sim::FaultEffect::kCorruptData;
    drive.AddFault(fault);
  }
  Bench bench(GetParam(), {&drive});
  DriveInfo info;
  IdentifyDrives(bench.transport, &info, 1);
  EXPECT_EQ(info.strVendor, std::string("\xA9" "ENDOR  "));  // 'V' ^ 0xFF
  EXPECT_EQ(info.strModel, std::string("\xB4" "52R-T    "));  // 'K' ^ 0xFF
  ImageEntry image;
  image.strVersion = "K52R-T    115K";
  EXPECT_EQ(CountMatchingImages(info, &image, 1), 0);
}

// name becomes the test-name suffix; the two flags choose which identification command of the
// first drive gets a fault.
struct SilentCase {
  const char* name;
  bool inquiry_fails;
  bool vendor_info_fails;
};

class SilentDrive : public ::testing::TestWithParam<std::tuple<Backend, SilentCase>> {};

TEST_P(SilentDrive, FieldsOfAFailedCommandReadAsEmptyAndTheNextDriveIsStillAsked) {
  const Backend backend = std::get<0>(GetParam());
  const SilentCase& c = std::get<1>(GetParam());
  sim::VirtualDrive silent(Identity("VENDOR", "CD-RW 52X", "1.0", "K52R-T", "114Z"));
  sim::VirtualDrive good(Identity("GOODCO", "GOOD DRIVE", "3.00", "K52R-TA", "1160"));
  if (c.inquiry_fails) {
    sim::Fault fault;
    fault.kind = sim::CommandKind::kInquiry;
    fault.times = -1;
    silent.AddFault(fault);
  }
  if (c.vendor_info_fails) {
    sim::Fault fault;
    fault.kind = sim::CommandKind::kReadVendorInfo;
    fault.effect = sim::FaultEffect::kHang;  // never answers
    fault.times = -1;
    silent.AddFault(fault);
  }
  Bench bench(backend, {&silent, &good});
  ASSERT_EQ(bench.devices, 2);
  DriveInfo drives[2];
  IdentifyDrives(bench.transport, drives, 2);

  // A failed command leaves its fields at full width and all NUL rather than empty.
  const std::string zeros16(16, '\0'), zeros8(8, '\0'), zeros4(4, '\0'), zeros10(10, '\0');
  // INQUIRY fills product, vendor and revision, and the vendor block fills model and version, so
  // each flag zeroes only its own group.
  EXPECT_EQ(drives[0].strProduct, c.inquiry_fails ? zeros16 : "CD-RW 52X       ");
  EXPECT_EQ(drives[0].strVendor, c.inquiry_fails ? zeros8 : "VENDOR  ");
  EXPECT_EQ(drives[0].strRevision, c.inquiry_fails ? zeros4 : "1.0 ");
  EXPECT_EQ(drives[0].strModel, c.vendor_info_fails ? zeros10 : "K52R-T    ");
  EXPECT_EQ(drives[0].strVersion, c.vendor_info_fails ? zeros4 : "114Z");
  // The second drive is identified normally even when the first one's command never answers.
  EXPECT_EQ(drives[1].strProduct, "GOOD DRIVE      ");
  EXPECT_EQ(drives[1].strModel, "K52R-TA   ");

  // A drive that gave no model matches no image (unless one has an empty
  // version text) and is no DOS-only model.
  ImageEntry image;
  image.strVersion = "K52R-T    115K";
  // An all-NUL model reads as empty text, which differs from "K52R-T    ", so the count is 0.
  // Otherwise the model equals those ten characters and the count is 1.
  EXPECT_EQ(CountMatchingImages(drives[0], &image, 1), c.vendor_info_fails ? 0 : 1);
  sim::ScriptedMessageBox box;
  // Ten NULs equal neither DOS-only model, so the rule accepts exactly when the vendor block
  // failed; otherwise K52R-T at 114Z is refused.
  EXPECT_EQ(CheckDosOnlyModel(drives[0], box), c.vendor_info_fails);
}

INSTANTIATE_TEST_SUITE_P(
    , SilentDrive,
    ::testing::Combine(::testing::Values(Backend::kAspi, Backend::kPassThrough),
                       ::testing::Values(SilentCase{"InquiryFails", true, false},
                                         SilentCase{"VendorInfoNeverAnswers", false, true},
                                         SilentCase{"BothFail", true, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Backend::kAspi ? "Aspi_" : "PassThrough_") +
             std::get<1>(info.param).name;
    });

TEST_P(Identification, ADeviceWithoutADriveBehindItLeavesZeros) {
  sim::VirtualDrive good(Identity("GOODCO", "GOOD DRIVE", "3.00", "K52R-TA", "1160"));
  // The null entry at index 0 is still registered and counted, and drive 1 is still identified
  // after it.
  Bench bench(GetParam(), {nullptr, &good});
  ASSERT_EQ(bench.devices, 2);
  DriveInfo drives[2];
  IdentifyDrives(bench.transport, drives, 2);
  EXPECT_EQ(drives[0].strProduct, std::string(16, '\0'));
  EXPECT_EQ(drives[0].strModel, std::string(10, '\0'));
  EXPECT_EQ(FieldText(drives[0].strModel), "");
  EXPECT_EQ(drives[1].strModel, "K52R-TA   ");
}

}  // namespace
}  // namespace odflash
