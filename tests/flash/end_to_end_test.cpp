// From the packaging tool to the drive: images built into a packaged updater
// by BuildPackage, the package checked and its table read by the reader, the
// chosen image flashed by FlashImage into a virtual drive, which then
// answers identification with the new version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/flash_engine.h"
#include "package/drive_identity.h"
#include "package/memory_file.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "tests/flash/flash_stack.h"

namespace odflash::flashtest {
namespace {

struct E2eCase {
  const char* name;
  Backend backend;
  bool completes_later;  // ASPI: requests finished from another thread
};

class EndToEnd : public ::testing::TestWithParam<E2eCase> {};

TEST_P(EndToEnd, BuiltPackageIsFlashedAndTheDriveReportsTheNewVersion) {
  const E2eCase& c = GetParam();
  // Two images for two models; the drive's model is the second one given,
  // which is the first in the file and the reader's entry 1.
  const std::vector<uint8_t> mine = MakePlainImage(0x20000, 21, "K52R-T    116B");
  const std::vector<uint8_t> other = MakePlainImage(0x8000, 22, "K52R-TA   1170");
  const std::vector<uint8_t> stub(0x1234, 0x90);
  std::vector<uint8_t> packaged;
  std::string error;
  ASSERT_TRUE(BuildPackage(stub, {mine, other}, &packaged, &error)) << error;

  MemoryFile file(packaged.data(), packaged.size());
  std::vector<ImageEntry> entries;
  std::string reason;
  ASSERT_EQ(VerifyPackage(file, &entries, &reason), PackageCheck::kSound) << reason;
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(entries[1].strVersion, "K52R-T    116B");

  FlashStack stack(c.backend);
  if (c.completes_later) stack.aspi.SetCompletion(sim::AspiCompletion::kLater);

  // Before: the drive is a 115K of the model; exactly one image matches it.
  DriveInfo before;
  IdentifyDrives(stack.transport, &before, 1);
  EXPECT_EQ(FieldText(before.strModel) + FieldText(before.strVersion), "K52R-T    115K");
  ASSERT_EQ(CountMatchingImages(before, entries.data(), 2), 1);

  RecordingSink sink;
  FlashContext context(file, stack.transport, stack.kernel);
  context.m_Images = entries.data();
  context.m_nImages = static_cast<int>(entries.size());
  context.m_strNewVersion = entries[1].strVersion;
  context.m_pProgress = &sink;
  ASSERT_EQ(FlashImage(context), FLASH_OK);

  EXPECT_EQ(stack.drive.program_count(), 1);
  EXPECT_EQ(stack.drive.programmed(), mine);
  EXPECT_EQ(sink.bars.back(), 120);
  EXPECT_EQ(sink.lines.back(), "Finish update, Please wait.");

  DriveInfo after;
  IdentifyDrives(stack.transport, &after, 1);
  EXPECT_EQ(FieldText(after.strModel) + FieldText(after.strVersion), "K52R-T    116B");
  EXPECT_EQ(after.strVendor, before.strVendor);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd,
                         ::testing::Values(E2eCase{"Aspi", Backend::kAspi, false},
                                           E2eCase{"AspiCompletingLater", Backend::kAspi, true},
                                           E2eCase{"PassThrough", Backend::kPassThrough, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace odflash::flashtest
