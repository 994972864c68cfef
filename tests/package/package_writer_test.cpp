/*
 * Checks the byte layout that BuildPackage writes and the inputs it refuses. A package is the stub
 * padded with zeros to a whole word, then the 0xFFFFFFFF terminator, then each image with every
 * word XORed with 0x4B7D2E19 and followed by its size word, and last an adjustment word that
 * brings the sum of all words to 0. Packages that are built are read back with VerifyPackage, and
 * CheckImageForPackage reports where each image keeps its version record.
 */
#include "package/package_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/memory_file.h"
#include "package/package_reader.h"
#include "tests/package/package_test_support.h"

namespace odflash {
namespace {

using test::MakePlainImage;

TEST(BuildPackage, LaysOutStubPaddingTerminatorScrambledImagesSizeWordsAndAdjustment) {
  const std::vector<uint8_t> stub = {'M', 'Z', 1, 2, 3};
  const std::vector<uint8_t> image = MakePlainImage(96, "LAYOUT    0001");
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(BuildPackage(stub, {image}, &out, &error)) << error;
  // Worked size for this input: the 5 stub bytes pad to 8, then 4 for the terminator, 96 for the
  // image, 4 for its size word and 4 for the adjustment word, 116 bytes in all.
  ASSERT_EQ(out.size(), 8u + 4 + 96 + 4 + 4);
  // Stub, then zeros up to a whole word.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
            (std::vector<uint8_t>{'M', 'Z', 1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(LoadWordLE(&out[8]), 0xFFFFFFFFu);
  for (size_t i = 0; i < 96; i += 4) {
    // The scrambled image starts at 12, behind the 8 padded stub bytes and the 4-byte terminator.
    EXPECT_EQ(LoadWordLE(&out[12 + i]), LoadWordLE(&image[i]) ^ 0x4B7D2E19u) << i;
  }
  // The image's size word follows it at 12 + 96 = 108.
  EXPECT_EQ(LoadWordLE(&out[108]), 96u);
  EXPECT_EQ(WordSum(out.data(), out.size()), 0u);
  // The adjustment word is the negation, modulo 2^32, of the sum of every word before it.
  EXPECT_EQ(LoadWordLE(&out[112]), 0u - WordSum(out.data(), 112));
}

TEST(BuildPackage, AnEmptyStubAndNoImagesGiveTerminatorAndAdjustmentOnly) {
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(BuildPackage({}, {}, &out, &error)) << error;
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(LoadWordLE(&out[0]), 0xFFFFFFFFu);
  // With nothing else in the package, the terminator alone must be balanced, and 0 - 0xFFFFFFFF
  // wraps to 1.
  EXPECT_EQ(LoadWordLE(&out[4]), 1u);
}

TEST(BuildPackage, AcceptsExactlyTheSmallestImagesOfBothForms) {
  std::vector<uint8_t> out;
  std::string error;
  // Each image is exactly at its minimum length: 96 bytes holds a 16-byte record at 80, and 0xFFF0
  // (65520) holds one at 0xFFE0. The reader is expected to list the second image, the tagged one,
  // first.
  ASSERT_TRUE(BuildPackage({}, {MakePlainImage(96, "P"), MakePlainImage(0xFFF0, "T", true)}, &out,
                           &error))
      << error;
  MemoryFile file(out.data(), out.size());
  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  ASSERT_EQ(VerifyPackage(file, &entries, &error, &places), PackageCheck::kSound);
  EXPECT_EQ(entries[0].strVersion, "T");
  EXPECT_EQ(places[0], VersionRecordPlace::kBehindVendorTag);
  EXPECT_EQ(entries[1].strVersion, "P");
}

struct RefusalCase {
  const char* name;
  std::vector<std::vector<uint8_t>> images;
  const char* error_part;  // a piece of the expected error text
};

std::vector<RefusalCase> RefusalCases() {
  const std::vector<uint8_t> good = MakePlainImage(96, "GOOD      0001");
  std::vector<uint8_t> not_words = MakePlainImage(98, "ODD       0001");
  // 0xFFE8 is 8 bytes short of the 65520 a tagged image needs.
  std::vector<uint8_t> tagged_but_short = MakePlainImage(0xFFE8, "", true);
  std::vector<uint8_t> empty_tagged = MakePlainImage(0x10000, "", true);
  // An empty text behind the tag is refused even if offset 80 holds one.
  const std::vector<uint8_t> plain_text = MakePlainImage(0x10000, "AT80      0001");
  // Copies the 16 bytes at 80..95 into the tagged image, so that a valid text at offset 80 exists
  // but the one behind the tag is still empty.
  std::copy(plain_text.begin() + 80, plain_text.begin() + 96, empty_tagged.begin() + 80);
  return {
      {"too_many_images", std::vector<std::vector<uint8_t>>(101, good), "at most 100"},
      {"empty_image", {good, {}}, "image 2: the image is empty"},
      {"length_not_multiple_of_4", {not_words}, "not a multiple of 4"},
      {"too_short_for_record_at_80", {MakePlainImage(92, "SHORT")}, "needs at least 96"},
      {"tagged_too_short_for_record_at_0xFFE0", {tagged_but_short}, "needs at least 65520"},
      {"empty_version_at_80", {good, good, MakePlainImage(200, "")}, "image 3:"},
      {"empty_version_behind_tag", {empty_tagged}, "0xFFE0 is empty"},
  };
}

class BuildPackageRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(BuildPackageRefuses, WithAnErrorAndNoOutput) {
  // The output starts out non-empty, so the test can see that a refusal clears it.
  std::vector<uint8_t> out = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(BuildPackage({0x4D, 0x5A}, GetParam().images, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildPackageRefuses, testing::ValuesIn(RefusalCases()),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(CheckImageForPackage, ReportsPlaceAndVersion) {
  VersionRecordPlace place = VersionRecordPlace::kBehindVendorTag;
  std::string version, error;
  // The place starts out holding the other value, so the result proves the call overwrote it.
  ASSERT_TRUE(CheckImageForPackage(MakePlainImage(128, "CHECK     0001"), &place, &version, &error));
  EXPECT_EQ(place, VersionRecordPlace::kAtOffset80);
  EXPECT_EQ(version, "CHECK     0001");
  ASSERT_TRUE(
      CheckImageForPackage(MakePlainImage(0x20000, "CHECK     0002", true), &place, &version, &error));
  EXPECT_EQ(place, VersionRecordPlace::kBehindVendorTag);
  EXPECT_EQ(version, "CHECK     0002");
}

}  // namespace
}  // namespace odflash
