/*
 * Tests the package reader on packages built by the writer or, where a chain must be malformed, by
 * RawPackage, read through an in-memory file, FaultyFile, or a wrapper that shortens reads. The
 * layout relied on is a stub padded to whole words, a terminator word, each scrambled image
 * followed by its size word, and a last word that zeroes the word sum. The reader walks size words
 * back from the end, so entry 0 is the file's last image. VerifyPackage runs the whole check; the
 * product's steps are ReadWholeFile, WordSumIsZero, CountImages and LoadImageTable, in that order.
 */
#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/memory_file.h"
#include "package/package_writer.h"
#include "tests/package/package_test_support.h"

namespace odflash {
namespace {

using test::FaultyFile;
using test::MakePlainImage;
using test::RawPackage;

// Fails the current test when the writer refuses, but still returns whatever BuildPackage left in
// the output.
std::vector<uint8_t> Build(const std::vector<uint8_t>& stub,
                           const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(BuildPackage(stub, images, &out, &error)) << error;
  return out;
}

// Runs the full verification over bytes in memory; places and reason are optional, and a local
// string receives the reason when the caller passes none.
PackageCheck Verify(const std::vector<uint8_t>& package, std::vector<ImageEntry>* entries,
                    std::vector<VersionRecordPlace>* places = nullptr,
                    std::string* reason = nullptr) {
  MemoryFile file(package.data(), package.size());
  std::string ignored;
  return VerifyPackage(file, entries, reason != nullptr ? reason : &ignored, places);
}

TEST(PackageRoundTrip, WriterOutputReadsBackWithOffsetsSizesVersionsAndOrder) {
  const std::vector<uint8_t> stub(1001, 0x90);  // padded to 1004
  const std::vector<std::vector<uint8_t>> images = {
      MakePlainImage(96, "DRIVE-A   1.00", false, 1),
      MakePlainImage(0x10000, "DRIVE-B   2.00", true, 2),
      MakePlainImage(4096, "DRIVE-C   3.0", false, 3),
  };
  const std::vector<uint8_t> package = Build(stub, images);
  // Stub 1001 padded to 1004, terminator 4, each image plus its 4-byte size word, then the 4-byte
  // word that zeroes the sum.
  ASSERT_EQ(package.size(), 1004u + 4 + (96 + 4) + (0x10000 + 4) + (4096 + 4) + 4);

  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  ASSERT_EQ(Verify(package, &entries, &places), PackageCheck::kSound);
  ASSERT_EQ(entries.size(), 3u);

  // Entry 0 is the last image of the file.
  const uint32_t first = 1004 + 4;
  const uint32_t second = first + 96 + 4;
  const uint32_t third = second + 0x10000 + 4;
  EXPECT_EQ(entries[2].dwOffset, first);
  EXPECT_EQ(entries[2].dwSize, 96u);
  EXPECT_EQ(entries[2].strVersion, "DRIVE-A   1.00");
  // The 96-byte image holds its 16-byte record at 80 right up to its end; only the tagged 0x10000
  // image reports its record behind the tag.
  EXPECT_EQ(places[2], VersionRecordPlace::kAtOffset80);
  EXPECT_EQ(entries[1].dwOffset, second);
  EXPECT_EQ(entries[1].dwSize, 0x10000u);
  EXPECT_EQ(entries[1].strVersion, "DRIVE-B   2.00");
  EXPECT_EQ(places[1], VersionRecordPlace::kBehindVendorTag);
  EXPECT_EQ(entries[0].dwOffset, third);
  EXPECT_EQ(entries[0].dwSize, 4096u);
  EXPECT_EQ(entries[0].strVersion, "DRIVE-C   3.0");
  EXPECT_EQ(places[0], VersionRecordPlace::kAtOffset80);

  MemoryFile file(package.data(), package.size());
  for (size_t i = 0; i < 3; ++i) {
    std::vector<uint8_t> plain;
    ASSERT_TRUE(ReadImage(file, entries[i], &plain));
    // ReadImage hands back descrambled bytes, and entry i is image 2 - i because the table runs
    // from the end of the file.
    EXPECT_EQ(plain, images[2 - i]) << "entry " << i;
  }
}

// Follows the product's order: whole file read, word sum checked, images counted, then the table
// loaded for exactly that count.
TEST(PackageRoundTrip, ProductStepsCountThenLoadGiveTheSameTable) {
  const std::vector<uint8_t> package =
      Build(std::vector<uint8_t>(64, 1), {MakePlainImage(200, "ONE       0001", false, 4),
                                          MakePlainImage(300, "TWO       0002", false, 5)});
  MemoryFile file(package.data(), package.size());
  std::vector<uint8_t> whole;
  ASSERT_TRUE(ReadWholeFile(file, &whole));
  EXPECT_EQ(whole, package);
  EXPECT_TRUE(WordSumIsZero(whole.data(), whole.size()));
  ASSERT_EQ(CountImages(file), 2);
  ImageEntry table[kMaxImages];
  ASSERT_TRUE(LoadImageTable(file, table, 2));
  EXPECT_EQ(table[0].strVersion, "TWO       0002");
  EXPECT_EQ(table[1].strVersion, "ONE       0001");
  EXPECT_EQ(table[2].dwSize, 0u);  // untouched beyond the count
}

TEST(PackageEdgeCases, OneImageOf0x80000Bytes) {
  const std::vector<uint8_t> stub(0x2A000, 0xCC);
  const std::vector<uint8_t> package =
      Build(stub, {MakePlainImage(0x80000, "BIGDRIVE  1.0A", true)});
  const uint32_t length = static_cast<uint32_t>(package.size());
  // The 0x2A000 stub is already whole words, so no padding; the image ends 8 bytes before the end,
  // where its size word and the sum word sit.
  EXPECT_EQ(length, 0x2A000u + 4 + 0x80000 + 4 + 4);
  MemoryFile file(package.data(), package.size());
  ASSERT_EQ(CountImages(file), 1);
  ImageEntry table[kMaxImages];
  ASSERT_TRUE(LoadImageTable(file, table, 1));
  EXPECT_EQ(table[0].dwOffset, length - 8 - 0x80000);
  EXPECT_EQ(table[0].dwSize, 0x80000u);
  EXPECT_EQ(table[0].strVersion, "BIGDRIVE  1.0A");
}

// With no images the walk meets the terminator at once: stub 8, terminator 4, sum word 4.
TEST(PackageEdgeCases, APackageWithoutImagesIsSoundAndEmpty) {
  const std::vector<uint8_t> package = Build({1, 2, 3, 4, 5, 6, 7, 8}, {});
  std::vector<ImageEntry> entries;
  EXPECT_EQ(Verify(package, &entries), PackageCheck::kSound);
  EXPECT_TRUE(entries.empty());
}

// Xoring one byte changes its word by a nonzero multiple of 256^k that is smaller than 2^32, so
// the sum cannot stay zero; every position must give the checksum failure, not a chain fault.
TEST(PackageEdgeCases, EverySingleByteChangeIsCaughtByTheWordSum) {
  const std::vector<uint8_t> package =
      Build(std::vector<uint8_t>(24, 0x5A), {MakePlainImage(96, "SMALL     0001")});
  std::vector<ImageEntry> entries;
  ASSERT_EQ(Verify(package, &entries), PackageCheck::kSound);
  for (size_t pos = 0; pos < package.size(); ++pos) {
    for (uint8_t flip : {0x01, 0x80, 0xFF, 0x5A}) {
      std::vector<uint8_t> changed = package;
      changed[pos] ^= flip;
      ASSERT_EQ(Verify(changed, &entries), PackageCheck::kChecksumMismatch)
          << "byte " << pos << " xor " << int(flip);
    }
  }
}

// The record place decided by the tag probe, for an image of 0x10000 bytes
// holding one text at 80 and another at 0xFFE0.
struct TagCase {
  const char* name;
  std::vector<uint8_t> tag;
  const char* expected;
};

class VendorTagProbe : public testing::TestWithParam<TagCase> {};

TEST_P(VendorTagProbe, ChoosesTheRecordAt0xFFE0OnlyForTheExactTag) {
  // The base image is untagged with its record at 80; the tagged image's record is copied to
  // 0xFFE0 and the parameter's eight bytes go to the tag offset, so cases differ only in those
  // bytes.
  std::vector<uint8_t> image = MakePlainImage(0x10000, "FROM-80   0080");
  const std::vector<uint8_t> tagged = MakePlainImage(0x10000, "FROM-FFE0 FFE0", true);
  std::copy(tagged.begin() + kTaggedVersionRecordOffset,
            tagged.begin() + kTaggedVersionRecordOffset + kVersionRecordSize,
            image.begin() + kTaggedVersionRecordOffset);
  std::copy(GetParam().tag.begin(), GetParam().tag.end(), image.begin() + kVendorTagOffset);
  const std::vector<uint8_t> package = RawPackage(16).Terminator().Image(image).Sealed();
  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  ASSERT_EQ(Verify(package, &entries, &places), PackageCheck::kSound);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strVersion, GetParam().expected);
  EXPECT_EQ(places[0], std::string(GetParam().expected) == "FROM-FFE0 FFE0"
                           ? VersionRecordPlace::kBehindVendorTag
                           : VersionRecordPlace::kAtOffset80);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, VendorTagProbe,
    testing::Values(
        TagCase{"exact", {'D', 'i', 'v', 'e', 'v', 'u', 'r', 'a'}, "FROM-FFE0 FFE0"},
        TagCase{"other_letter", {'D', 'i', 'v', 'e', 'v', 'u', 'r', 'o'}, "FROM-80   0080"},
        TagCase{"lower_case", {'d', 'i', 'v', 'e', 'v', 'u', 'r', 'a'}, "FROM-80   0080"},
        TagCase{"short_tag_then_nuls", {'D', 'i', 'v', 'e', 0, 0, 0, 0}, "FROM-80   0080"},
        TagCase{"seven_letters_then_nul", {'D', 'i', 'v', 'e', 'v', 'u', 'r', 0},
                "FROM-80   0080"}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST(PackageEdgeCases, VersionTextWithoutNulHas14CharactersAndNulAtByte2GivesEmptyText) {
  std::vector<uint8_t> full = MakePlainImage(128, "ABCDEFGHIJKLMN");  // fills bytes 2..15
  // An empty version leaves bytes 2 to 15 of the record zero, so byte 2 ends the text at once.
  std::vector<uint8_t> empty = MakePlainImage(128, "");
  empty[kPlainVersionRecordOffset + 3] = 'X';  // text after the NUL does not count
  const std::vector<uint8_t> package =
      RawPackage(8).Terminator().Image(full).Image(empty).Sealed();
  std::vector<ImageEntry> entries;
  ASSERT_EQ(Verify(package, &entries), PackageCheck::kSound);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].strVersion, "ABCDEFGHIJKLMN");
  EXPECT_EQ(entries[0].strVersion, "");
}

// The writer refuses such images, but the format can carry them when two
// odd lengths keep the file a whole number of words; the reader lists them
// and the flash engine is the one that refuses them.
TEST(PackageEdgeCases, ImagesWhoseLengthIsNotAMultipleOf4AreListed) {
  const std::vector<uint8_t> odd_a = MakePlainImage(102, "ODD-A     0001", false, 1);
  const std::vector<uint8_t> odd_b = MakePlainImage(98, "ODD-B     0002", false, 2);
  // Stub 8, terminator 4, 102 + 4 and 98 + 4 make 220, a multiple of 4, so the sealing word can
  // still be appended; scrambling leaves each image's partial last word as is.
  const std::vector<uint8_t> package = RawPackage(8).Terminator().Image(odd_a).Image(odd_b).Sealed();
  std::vector<ImageEntry> entries;
  ASSERT_EQ(Verify(package, &entries), PackageCheck::kSound);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].dwSize, 98u);
  // The second image starts after stub, terminator, the 102-byte image and its size word: 8 + 4 +
  // 102 + 4 = 118.
  EXPECT_EQ(entries[0].dwOffset, 8u + 4 + 102 + 4);
  EXPECT_EQ(entries[0].strVersion, "ODD-B     0002");
  EXPECT_EQ(entries[1].dwSize, 102u);
  EXPECT_EQ(entries[1].strVersion, "ODD-A     0001");
  MemoryFile file(package.data(), package.size());
  std::vector<uint8_t> plain;
  ASSERT_TRUE(ReadImage(file, entries[1], &plain));
  EXPECT_EQ(plain, odd_a);
}

// The reads the walk makes are those of the program: the size word 8 bytes
// before the end, the probe (behind a short image: its size word and the
// word after it) and the record.
TEST(PackageWalk, ReadsExactlyTheProbeAndTheRecordOfEachImage) {
  const std::vector<uint8_t> package = RawPackage(12)
                                           .Terminator()
                                           .Image(MakePlainImage(0x10000, "TAGGED    0001", true))
                                           .Image(MakePlainImage(96, "SHORT     0002"))
                                           .Sealed();
  const uint64_t length = package.size();
  // The sum word and the short image's size word, 4 bytes each, follow the short image.
  const uint64_t short_image = length - 8 - 96;
  // Only the tagged image's size word lies between the two images.
  const uint64_t tagged_image = short_image - 4 - 0x10000;
  FaultyFile file(package);
  ImageEntry table[kMaxImages];
  ASSERT_TRUE(LoadImageTable(file, table, 2));
  // No stub byte and no image byte besides probe and record is read, and the read of the
  // terminator ends the walk.
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {
      {length - 8, 4},                     // size word of the last image
      {short_image + 96, 8},               // probe behind the short image
      {short_image + 80, 16},              // its record at 80
      {short_image - 4, 4},                // size word of the tagged image
      {tagged_image + 0xFFD0, 8},          // probe at 0xFFD0
      {tagged_image + 0xFFE0, 16},         // record behind the tag
      {tagged_image - 4, 4},               // terminator
  };
  EXPECT_EQ(file.reads_seen(), expected);
  EXPECT_EQ(table[0].strVersion, "SHORT     0002");
  EXPECT_EQ(table[1].strVersion, "TAGGED    0001");
}

TEST(PackageWalk, OneHundredImagesAreAccepted) {
  RawPackage raw(4);
  raw.Terminator();
  // Exactly kMaxImages images; entry 0 is the last one appended, numbered 1099.
  for (int i = 0; i < kMaxImages; ++i) raw.Image(MakePlainImage(96, "MANY      " + std::to_string(1000 + i)));
  std::vector<ImageEntry> entries;
  ASSERT_EQ(Verify(raw.Sealed(), &entries), PackageCheck::kSound);
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries[0].strVersion, "MANY      1099");
  EXPECT_EQ(entries[99].strVersion, "MANY      1000");
}

// Damaged chains: the checksum is made right so that the walk itself has to
// find the fault.
struct DamagedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Every case has a zero word sum, including the empty file and the four zero bytes, so the walk
// rather than the checksum has to refuse each one.
std::vector<DamagedCase> DamagedCases() {
  const std::vector<uint8_t> image = MakePlainImage(96, "DAMAGED   0001");
  // kMaxImages + 1 images, one more than the table holds.
  RawPackage too_many(4);
  too_many.Terminator();
  for (int i = 0; i <= kMaxImages; ++i) too_many.Image(image);
  std::vector<uint8_t> odd_length = RawPackage(4).Terminator().Image(image).Sealed();
  // Appended after sealing, so the length is one past a multiple of 4.
  odd_length.push_back(0);
  // The chain's first image runs into position 0: no room for a terminator.
  const std::vector<uint8_t> no_terminator = RawPackage(0).Word(0).Image(image).Sealed();
  // With a 4-byte stub and one 96-byte image the file is 112 bytes and the last size word sits at
  // 104; size words of 104 and 108 put the image start at 0 and 4 bytes before the file, and
  // 0x00100000 far before it. The 0xFFD8-byte tagged image ends right after its tag, and only its
  // size word and the sum word follow, so the 16-byte record at 0xFFE0 would start at the very end
  // of the file.
  return {
      {"more_than_100_images", too_many.Sealed()},
      {"size_word_beyond_start_of_file",
       RawPackage(4).Terminator().ImageWithSizeWord(image, 0x00100000).Sealed()},
      {"size_word_reaching_into_terminator",
       RawPackage(4).Terminator().ImageWithSizeWord(image, 96 + 8).Sealed()},
      {"size_word_covering_whole_file_start",
       RawPackage(4).Terminator().ImageWithSizeWord(image, 96 + 8 + 4).Sealed()},
      {"size_word_zero", RawPackage(4).Terminator().Image(image).Word(0).Sealed()},
      {"missing_terminator", no_terminator},
      {"missing_terminator_after_two_images",
       RawPackage(0).Word(0x12345678).Image(image).Image(image).Sealed()},
      {"length_not_multiple_of_4", odd_length},
      {"shorter_than_trailer", {0, 0, 0, 0}},
      {"empty_file", {}},
      {"record_past_end_of_file",
       RawPackage(4).Terminator().Image(std::vector<uint8_t>(8, 0x20)).Sealed()},
      {"tagged_record_past_end_of_file",
       RawPackage(4).Terminator().Image(MakePlainImage(0xFFD8, "", true)).Sealed()},
  };
}

class DamagedChain : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedChain, IsReportedAsDamagedWithAReason) {
  const std::vector<uint8_t>& bytes = GetParam().bytes;
  std::vector<ImageEntry> entries;
  std::string reason;
  EXPECT_EQ(Verify(bytes, &entries, nullptr, &reason), PackageCheck::kDamagedChain);
  EXPECT_FALSE(reason.empty());
  // A refused chain leaves the entry list empty as well as giving a reason.
  EXPECT_TRUE(entries.empty());

  // The product's own steps fail too, whichever of them finds the fault.
  MemoryFile file(bytes.data(), bytes.size());
  const int count = CountImages(file);
  ImageEntry table[kMaxImages];
  // CountImages may already report damage; if it returns a count instead, loading that count has
  // to fail.
  EXPECT_TRUE(count == kPackageDamaged || !LoadImageTable(file, table, count));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedChain, testing::ValuesIn(DamagedCases()),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(PackageWalk, LoadImageTableRefusesACountTheChainDoesNotHoldAndStaysInsideIt) {
  const std::vector<uint8_t> package = RawPackage(4)
                                           .Terminator()
                                           .Image(MakePlainImage(96, "ONE       0001"))
                                           .Image(MakePlainImage(96, "TWO       0002"))
                                           .Sealed();
  MemoryFile file(package.data(), package.size());
  // Only the chain's own count of 2 is taken: negative, zero, fewer, more and above kMaxImages are
  // all refused.
  for (int count : {-1, 0, 1, 3, kMaxImages + 1}) {
    ImageEntry table[kMaxImages];
    for (ImageEntry& e : table) e.strVersion = "untouched";
    std::string reason;
    EXPECT_FALSE(LoadImageTable(file, table, count, nullptr, &reason)) << count;
    EXPECT_FALSE(reason.empty());
    // Slots from the count on must keep their marker, so a refused load writes at most the first
    // count entries; for -1 the whole table is checked.
    for (int i = count < 0 ? 0 : count; i < kMaxImages; ++i) {
      ASSERT_EQ(table[i].strVersion, "untouched") << "count " << count << " entry " << i;
    }
  }
  ImageEntry table[kMaxImages];
  EXPECT_TRUE(LoadImageTable(file, table, 2));
}

// Every read of a whole verification, failed or cut short in turn, makes the
// verification fail: never a sound result from partial data.
TEST(PackageWalk, AnyFailedOrShortReadIsNeverSound) {
  const std::vector<uint8_t> package =
      Build(std::vector<uint8_t>(40, 7), {MakePlainImage(96, "A         0001", false, 1),
                                          MakePlainImage(0x10000, "B         0002", true, 2)});
  FaultyFile clean(package);
  std::vector<ImageEntry> entries;
  std::string reason;
  ASSERT_EQ(VerifyPackage(clean, &entries, &reason), PackageCheck::kSound);
  // Counts every read of a sound verification, so each can be faulted in turn below.
  const int total_reads = clean.reads();
  FaultyFile whole_only(package);
  std::vector<uint8_t> data;
  ASSERT_TRUE(ReadWholeFile(whole_only, &data));
  const int whole_file_reads = whole_only.reads();
  // Makes sure the walk adds reads beyond those of the whole-file read, so both phases get
  // faulted.
  ASSERT_GT(total_reads, whole_file_reads + 5);
  for (FaultyFile::Fault fault : {FaultyFile::Fault::kFail, FaultyFile::Fault::kEndsEarly}) {
    for (int n = 1; n <= total_reads; ++n) {
      FaultyFile file(package);
      file.InjectAtRead(n, fault);
      const PackageCheck check = VerifyPackage(file, &entries, &reason);
      // The whole-file read comes first, then the walk.
      EXPECT_EQ(check, n <= whole_file_reads ? PackageCheck::kCannotRead
                                             : PackageCheck::kDamagedChain)
          << "read " << n << " fault " << int(fault);
      // A fault at any read leaves no entries behind.
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST(PackageWalk, AClosedFileCannotBeRead) {
  const std::vector<uint8_t> package = Build({}, {MakePlainImage(96, "X         0001")});
  MemoryFile file(package.data(), package.size());
  // Closed before any read, so both the full verification and the product's count must fail.
  file.Close();
  std::vector<ImageEntry> entries;
  std::string reason;
  EXPECT_EQ(VerifyPackage(file, &entries, &reason), PackageCheck::kCannotRead);
  EXPECT_EQ(CountImages(file), kPackageDamaged);
}

TEST(ReadWholeFileAndSum, SumsAcrossShortReadsThatSplitWords) {
  std::vector<uint8_t> data(1 << 20);
  // Bytes vary from position to position, so a word taken at a wrong offset would change the sum.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // A file that hands out 4093 bytes at most per read, splitting words.
  class Dribble : public MemoryFile {
   public:
    using MemoryFile::MemoryFile;
    bool Read(void* buffer, uint32_t count, uint32_t* got) override {
      // 4093 is not a multiple of 4, so reads end inside words and the sum must carry partial
      // words from one read to the next; 1 MiB takes 257 reads.
      return MemoryFile::Read(buffer, count < 4093 ? count : 4093, got);
    }
  } file(data.data(), data.size());
  std::vector<uint8_t> read;
  uint32_t sum = 0;
  ASSERT_TRUE(ReadWholeFileAndSum(file, &read, &sum));
  EXPECT_EQ(read, data);
  EXPECT_EQ(sum, WordSum(data.data(), data.size()));
}

}  // namespace
}  // namespace odflash
