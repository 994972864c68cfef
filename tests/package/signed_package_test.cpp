// Signed packaged updaters: the package ends where the certificate table
// begins (less the signer's alignment), the word sum counts the three words
// signing rewrites as 0, a file changed after signing is refused, and a
// security directory that lies is a damaged package, never a read outside
// the file. Files are signed for real, with osslsigncode and a throw-away
// certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/memory_file.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/pe_signature.h"
#include "tests/package/package_test_support.h"
#include "tests/package/signing_test_support.h"

namespace odflash {
namespace {

using test::kStubChecksumOffset;
using test::kStubSecurityEntryOffset;
using test::MakePeStub;
using test::MakePlainImage;

struct Verified {
  PackageCheck check = PackageCheck::kCannotRead;
  std::vector<ImageEntry> entries;
  SignatureReport signature;
  std::string reason;
};

Verified Verify(const std::vector<uint8_t>& bytes) {
  Verified v;
  MemoryFile file(bytes.data(), bytes.size());
  v.check = VerifyPackage(file, &v.entries, &v.reason, nullptr, &v.signature);
  return v;
}

std::vector<uint8_t> Build(const std::vector<uint8_t>& stub, uint32_t image_size) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(BuildPackage(stub, {MakePlainImage(image_size, "OD-5224S  1.2B")}, &out, &error))
      << error;
  return out;
}

// Where the first signer's signature value lies in the file.
size_t SignatureValueAt(const std::vector<uint8_t>& file, const PeSignatureLayout& layout) {
  const unsigned char* der = file.data() + layout.signed_data_offset;
  std::unique_ptr<PKCS7, decltype(&PKCS7_free)> p7(
      d2i_PKCS7(nullptr, &der, static_cast<long>(layout.signed_data_size)), PKCS7_free);
  if (!p7) return 0;
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
  if (signer == nullptr) return 0;
  const unsigned char* value = ASN1_STRING_get0_data(signer->enc_digest);
  const auto found = std::search(file.begin() + layout.signed_data_offset, file.end(), value,
                                 value + ASN1_STRING_length(signer->enc_digest));
  return found == file.end() ? 0 : static_cast<size_t>(found - file.begin()) + 10;
}

class SignedPackage : public testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = new test::TestSigner(); }
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(signer_->ready()) << "openssl could not make a test certificate"; }

  static std::vector<uint8_t> Sign(const std::vector<uint8_t>& bytes, const std::string& hash = "sha256") {
    std::string log;
    std::vector<uint8_t> signed_bytes = signer_->Sign(bytes, hash, &log);
    EXPECT_FALSE(signed_bytes.empty()) << "osslsigncode failed: " << log;
    return signed_bytes;
  }

  static test::TestSigner* signer_;
};

test::TestSigner* SignedPackage::signer_ = nullptr;

// Stub 0x200 + terminator + image + size word + adjustment word: an image
// of 4096 bytes leaves a package of 4 modulo 8 (the signer pads 4 zero
// bytes), one of 4100 bytes a package of 0 modulo 8 (no padding).
struct SignCase {
  uint32_t image_size;
  const char* hash;
  uint32_t padding;
};

class SignedPackageReads : public SignedPackage, public testing::WithParamInterface<SignCase> {};

TEST_P(SignedPackageReads, AsTheUnsignedPackageWithAMatchingDigest) {
  const SignCase c = GetParam();
  const std::vector<uint8_t> package = Build(MakePeStub(), c.image_size);
  const std::vector<uint8_t> signed_file = Sign(package, c.hash);
  ASSERT_FALSE(signed_file.empty());
  // The signer padded as expected and rewrote the CheckSum field.
  const PackageExtent* extent = nullptr;
  const Verified plain = Verify(package);
  ASSERT_EQ(plain.check, PackageCheck::kSound) << plain.reason;
  EXPECT_EQ(plain.signature.extent.signature, SignatureState::kUnsigned);
  EXPECT_EQ(LoadWordLE(&package[kStubChecksumOffset]), 0u) << "create writes the CheckSum as 0";
  EXPECT_NE(LoadWordLE(&signed_file[kStubChecksumOffset]), 0u);
  EXPECT_EQ(LoadWordLE(&signed_file[kStubSecurityEntryOffset]), package.size() + c.padding);

  const Verified v = Verify(signed_file);
  ASSERT_EQ(v.check, PackageCheck::kSound) << v.reason;
  extent = &v.signature.extent;
  EXPECT_EQ(extent->signature, SignatureState::kSigned);
  EXPECT_EQ(extent->length, package.size());
  EXPECT_EQ(v.signature.digest, DigestCheck::kMatches) << v.signature.detail;
  ASSERT_EQ(v.entries.size(), 1u);
  EXPECT_EQ(v.entries[0].dwOffset, plain.entries[0].dwOffset);
  EXPECT_EQ(v.entries[0].dwSize, c.image_size);
  EXPECT_EQ(v.entries[0].strVersion, "OD-5224S  1.2B");
}

INSTANTIATE_TEST_SUITE_P(PaddingAndHash, SignedPackageReads,
                         testing::Values(SignCase{4096, "sha256", 4}, SignCase{4100, "sha256", 0},
                                         SignCase{4096, "sha1", 4}, SignCase{4100, "sha1", 0}));

// The 4 zero bytes in front of the table may be the package's own
// adjustment word. A stub word chosen so that the adjustment word comes out
// 0 shows both readings: padded and not padded.
TEST_F(SignedPackage, AnAdjustmentWordOfZeroIsNotTakenForPadding) {
  for (const uint32_t image_size : {4096u, 4100u}) {
    std::vector<uint8_t> stub = MakePeStub();
    const std::vector<uint8_t> first = Build(stub, image_size);
    const uint32_t adjustment = LoadWordLE(&first[first.size() - 4]);
    StoreWordLE(&stub[0x20], LoadWordLE(&stub[0x20]) + adjustment);  // unused DOS header bytes
    const std::vector<uint8_t> package = Build(stub, image_size);
    ASSERT_EQ(LoadWordLE(&package[package.size() - 4]), 0u);
    const Verified v = Verify(Sign(package));
    EXPECT_EQ(v.check, PackageCheck::kSound) << image_size << ": " << v.reason;
    EXPECT_EQ(v.signature.extent.length, package.size()) << image_size;
  }
}

// One image byte changed and the adjustment word re-balanced: the word sum
// is 0 again, only the signature tells.
TEST_F(SignedPackage, AnImageChangedAfterSigningIsRefused) {
  const std::vector<uint8_t> package = Build(MakePeStub(), 4096);
  std::vector<uint8_t> signed_file = Sign(package);
  ASSERT_FALSE(signed_file.empty());
  test::ChangeImageByteKeepingTheSum(&signed_file, package.size());

  const Verified v = Verify(signed_file);
  EXPECT_EQ(v.check, PackageCheck::kSignatureMismatch) << v.reason;
  EXPECT_EQ(v.signature.digest, DigestCheck::kMismatch);
  EXPECT_NE(v.reason.find("changed after signing"), std::string::npos) << v.reason;
  EXPECT_TRUE(v.entries.empty());

  // The same change in the unsigned package passes every other check.
  std::vector<uint8_t> unsigned_changed = package;
  test::ChangeImageByteKeepingTheSum(&unsigned_changed, package.size());
  EXPECT_EQ(Verify(unsigned_changed).check, PackageCheck::kSound);
}

// The CheckSum field: part of the sum of an unsigned file, whoever packed
// it; counted as 0 (and outside the digest) in a signed one.
TEST_F(SignedPackage, TheCheckSumFieldCountsOnlyInAnUnsignedFile) {
  std::vector<uint8_t> package = Build(MakePeStub(), 4096);
  std::vector<uint8_t> signed_file = Sign(package);
  ASSERT_FALSE(signed_file.empty());
  StoreWordLE(&package[kStubChecksumOffset], 0x0000CED8u);
  StoreWordLE(&signed_file[kStubChecksumOffset], 0x0000CED8u);
  const Verified unsigned_result = Verify(package);
  EXPECT_EQ(unsigned_result.check, PackageCheck::kChecksumMismatch);
  EXPECT_NE(unsigned_result.reason.find("0x0000CED8"), std::string::npos) << unsigned_result.reason;
  EXPECT_EQ(Verify(signed_file).check, PackageCheck::kSound);
}

// The signature structure itself altered: the signer's signature value, or
// the digest it carries.
TEST_F(SignedPackage, AnAlteredSignatureIsRefused) {
  const std::vector<uint8_t> signed_file = Sign(Build(MakePeStub(), 4096));
  ASSERT_FALSE(signed_file.empty());
  const Verified sound = Verify(signed_file);
  ASSERT_EQ(sound.check, PackageCheck::kSound) << sound.reason;
  const PeSignatureLayout& layout = sound.signature.extent.layout;

  // The file's SHA-256 digest as signed: up to the table, less the CheckSum
  // field and the security directory entry.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  ASSERT_EQ(EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr), 1);
  EVP_DigestUpdate(md.get(), signed_file.data(), kStubChecksumOffset);
  EVP_DigestUpdate(md.get(), signed_file.data() + kStubChecksumOffset + 4,
                   kStubSecurityEntryOffset - kStubChecksumOffset - 4);
  EVP_DigestUpdate(md.get(), signed_file.data() + kStubSecurityEntryOffset + 8,
                   layout.table_offset - kStubSecurityEntryOffset - 8);
  ASSERT_EQ(EVP_DigestFinal_ex(md.get(), digest, &digest_length), 1);
  const auto found = std::search(signed_file.begin() + layout.table_offset, signed_file.end(),
                                 digest, digest + digest_length);
  ASSERT_NE(found, signed_file.end()) << "the signed digest is in the table";

  struct Alteration {
    const char* what;
    size_t at;
    DigestCheck digest;
  };
  const Alteration alterations[] = {
      {"the carried digest", static_cast<size_t>(found - signed_file.begin()), DigestCheck::kMismatch},
      {"the signer's signature value", SignatureValueAt(signed_file, layout),
       DigestCheck::kSignatureBroken},
  };
  for (const Alteration& a : alterations) {
    std::vector<uint8_t> altered = signed_file;
    altered[a.at] ^= 0x40;
    const Verified v = Verify(altered);
    EXPECT_EQ(v.check, PackageCheck::kSignatureMismatch) << a.what << ": " << v.reason;
    EXPECT_EQ(v.signature.digest, a.digest) << a.what << ": " << v.signature.detail;
  }
}

// Security directories and tables that do not describe a table ending the
// file: each is a damaged package (under AddressSanitizer: and nothing is
// read outside the file).
TEST_F(SignedPackage, ASecurityDirectoryThatLiesIsADamagedPackage) {
  const std::vector<uint8_t> signed_file = Sign(Build(MakePeStub(), 4096));
  ASSERT_FALSE(signed_file.empty());
  const uint32_t table = LoadWordLE(&signed_file[kStubSecurityEntryOffset]);
  const uint32_t size = LoadWordLE(&signed_file[kStubSecurityEntryOffset + 4]);
  const uint32_t length = static_cast<uint32_t>(signed_file.size());
  auto set_entry = [](uint32_t offset, uint32_t bytes) {
    return [offset, bytes](std::vector<uint8_t>& f) {
      StoreWordLE(&f[kStubSecurityEntryOffset], offset);
      StoreWordLE(&f[kStubSecurityEntryOffset + 4], bytes);
    };
  };
  struct Lie {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
  };
  const Lie lies[] = {
      {"offset inside the table", set_entry(table + 8, size)},
      {"size larger than the file", set_entry(table, size + 8)},
      {"size that stops short of the end", set_entry(table, size - 8)},
      {"size far beyond 32 bits of file", set_entry(table, 0xFFFFFFF0u)},
      {"offset 0 with a size", set_entry(0, length)},
      {"table over the headers", set_entry(0x40, length - 0x40)},
      {"table not aligned to 8", set_entry(table - 4, size + 4)},
      {"entry longer than the table", [table, size](std::vector<uint8_t>& f) { StoreWordLE(&f[table], size + 1); }},
      {"entry shorter than its header", [table](std::vector<uint8_t>& f) { StoreWordLE(&f[table], 4); }},
      {"entry that leaves a gap", [table, size](std::vector<uint8_t>& f) { StoreWordLE(&f[table], size - 16); }},
      {"no PKCS#7 entry", [table](std::vector<uint8_t>& f) { f[table + 6] = 1; }},
      {"file cut inside the table", [](std::vector<uint8_t>& f) { f.resize(f.size() - 8); }},
      {"bytes behind the table", [](std::vector<uint8_t>& f) { f.insert(f.end(), 8, 0); }},
      {"signature bytes that are not DER", [table](std::vector<uint8_t>& f) { f[table + 8] ^= 0xFF; }},
  };
  for (const Lie& lie : lies) {
    std::vector<uint8_t> damaged = signed_file;
    lie.change(damaged);
    const Verified v = Verify(damaged);
    EXPECT_EQ(v.check, PackageCheck::kDamagedSignature) << lie.what << ": " << v.reason;
    EXPECT_FALSE(v.reason.empty()) << lie.what;
  }
}

TEST(BuildPackageStub, WritesTheCheckSumAsZeroAndRefusesASignedOrDamagedStub) {
  const std::vector<uint8_t> package = Build(MakePeStub(0x0003F4923u), 4096);
  EXPECT_EQ(LoadWordLE(&package[kStubChecksumOffset]), 0u);
  EXPECT_EQ(WordSum(package.data(), package.size()), 0u);

  std::vector<uint8_t> pointing = MakePeStub();
  StoreWordLE(&pointing[kStubSecurityEntryOffset], 0x100);
  StoreWordLE(&pointing[kStubSecurityEntryOffset + 4], 0x100);  // ends the stub, over its headers
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(BuildPackage(pointing, {MakePlainImage(4096, "OD-5224S  1.2B")}, &out, &error));
  EXPECT_NE(error.find("security directory is damaged"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}

TEST_F(SignedPackage, BuildPackageRefusesASignedStub) {
  const std::vector<uint8_t> signed_stub = Sign(MakePeStub());
  ASSERT_FALSE(signed_stub.empty());
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(BuildPackage(signed_stub, {MakePlainImage(4096, "OD-5224S  1.2B")}, &out, &error));
  EXPECT_NE(error.find("already signed"), std::string::npos) << error;
}

// Files that carry no signature at all: the package rules alone apply.
TEST(PeSignatureLayout, FilesWithoutASecurityDirectoryAreUnsigned) {
  std::vector<uint8_t> no_directories = MakePeStub();
  StoreWordLE(&no_directories[test::kStubOptionalOffset + offsetof(PeOptionalHeader32, directory_count)], 4);
  std::vector<uint8_t> pe_beyond_end = MakePeStub();
  StoreWordLE(&pe_beyond_end[offsetof(PeDosHeader, pe_header_offset)], 0xFFFFFFF0u);
  std::vector<uint8_t> other_magic = MakePeStub();
  other_magic[test::kStubOptionalOffset] = 0x07;
  std::vector<uint8_t> cut_in_optional_header = MakePeStub();
  cut_in_optional_header.resize(0x90);
  const std::vector<uint8_t> files[] = {
      cut_in_optional_header,
      {}, {'M', 'Z'}, std::vector<uint8_t>(0x200, 0x90), MakePeStub(), no_directories,
      pe_beyond_end, other_magic, MakePeStub(),
  };
  int index = 0;
  for (const std::vector<uint8_t>& bytes : files) {
    MemoryFile file(bytes.data(), bytes.size());
    PeSignatureLayout layout;
    std::string reason;
    EXPECT_EQ(ReadPeSignatureLayout(file, &layout, &reason), SignatureState::kUnsigned)
        << "file " << index << ": " << reason;
    ++index;
  }
}

}  // namespace
}  // namespace odflash
