// A signed odflash.exe at start-up: its package read as the unsigned one,
// its signature put to the system before any update is offered; a file
// changed after signing gets the damaged-package message and nothing is
// written; an intact signature from an untrusted signer goes into the log
// and the update goes on. Files are signed for real (osslsigncode); the
// system's verdict comes from a fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package_writer.h"
#include "tests/app/support/app_bench.h"
#include "tests/package/signing_test_support.h"

namespace odflash {
namespace {

using apptest::AppBench;
using apptest::Identity;
using apptest::MakeImage;

const std::string kDamaged = "\r\nThis file maybe damage please get new one!";

class FakeTrust : public SignatureTrustPort {
 public:
  explicit FakeTrust(uint32_t code) : code_(code) {}
  TrustResult VerifyFile(const std::string& path) override {
    paths.push_back(path);
    return TrustResult{VerdictOfTrustCode(code_), code_};
  }
  std::vector<std::string> paths;

 private:
  uint32_t code_;
};

std::vector<uint8_t> Packaged() {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(BuildPackage(test::MakePeStub(), {MakeImage("CDRW-4000 1.20", 4096)}, &bytes, &error))
      << error;
  return bytes;
}

// One image byte changed and the adjustment word re-balanced: the word sum
// is 0 again.
std::vector<uint8_t> Tampered(std::vector<uint8_t> signed_bytes, size_t package_length) {
  const size_t byte = test::kStubSize + 4 + 100;
  const size_t word = byte - byte % 4;
  const uint32_t before = LoadWordLE(&signed_bytes[word]);
  signed_bytes[byte] ^= 0x10;
  const size_t adjustment = package_length - 4;
  StoreWordLE(&signed_bytes[adjustment],
              LoadWordLE(&signed_bytes[adjustment]) - (LoadWordLE(&signed_bytes[word]) - before));
  return signed_bytes;
}

enum class FileKind { kUnsigned, kSigned, kSignedTampered, kSignedLyingDirectory };

struct TrustCase {
  const char* name;
  FileKind file;
  bool with_trust;  // false: the system has no check (no port)
  uint32_t code;    // the fake system's answer
  bool asked;       // the system was asked
  bool updated;     // the update ran
  const char* log_line;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

class SignedUpdater : public ::testing::TestWithParam<TrustCase> {
 protected:
  static void SetUpTestSuite() { signer_ = new test::TestSigner(); }
  static void TearDownTestSuite() {
    delete signer_;
    signer_ = nullptr;
  }
  static test::TestSigner* signer_;
};
test::TestSigner* SignedUpdater::signer_ = nullptr;

TEST_P(SignedUpdater, AsksTheSystemAndRefusesOnlyAnAlteredFile) {
  const TrustCase& c = GetParam();
  ASSERT_TRUE(signer_->ready());
  const std::vector<uint8_t> packaged = Packaged();
  std::string log;
  const std::vector<uint8_t> signed_bytes = signer_->Sign(packaged, "sha256", &log);
  ASSERT_FALSE(signed_bytes.empty()) << log;

  AppBench bench;
  bench.AddDrive(Identity("CDRW-TEST 16X", "CDRW-4000", "1.10"));
  bench.SetArguments({"/LOG", "FILE"});
  std::vector<uint8_t> bytes = packaged;
  if (c.file == FileKind::kSigned) bytes = signed_bytes;
  if (c.file == FileKind::kSignedTampered) bytes = Tampered(signed_bytes, packaged.size());
  if (c.file == FileKind::kSignedLyingDirectory) {
    bytes = signed_bytes;
    StoreWordLE(&bytes[test::kStubSecurityEntryOffset],
                LoadWordLE(&bytes[test::kStubSecurityEntryOffset]) + 8);
  }
  bench.package = bench.host.AddFile(bench.host.module_path, bytes);
  FakeTrust trust(c.code);
  if (c.with_trust) bench.signature_trust = &trust;

  EXPECT_EQ(bench.Run(), c.updated);
  EXPECT_EQ(trust.paths, c.asked ? std::vector<std::string>{bench.host.module_path}
                                 : std::vector<std::string>{});
  EXPECT_EQ(bench.UpdateCommandsSent() > 0, c.updated);
  const std::vector<apptest::DialogMessage>& dialogs = bench.ui.message_dialog.shown;
  if (c.updated) {
    ASSERT_FALSE(dialogs.empty());
    EXPECT_NE(dialogs.back().text, kDamaged);
  } else {
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, kDamaged);
    EXPECT_FALSE(bench.log.Contains("selection.open"));
  }
  ASSERT_EQ(bench.memory_log_files.files.size(), 1u);
  const std::string log_text = bench.memory_log_files.files.front().bytes;
  if (c.log_line != nullptr) {
    EXPECT_NE(log_text.find(c.log_line), std::string::npos) << log_text;
  } else {
    EXPECT_EQ(log_text.find("signature:"), std::string::npos) << log_text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, SignedUpdater,
    ::testing::Values(
        TrustCase{"UntrustedSignerUpdates", FileKind::kSigned, true, 0x800B0109u, true, true,
                  "signature: intact, signer not trusted on this machine (0x800B0109)"},
        TrustCase{"TrustedSignerUpdates", FileKind::kSigned, true, 0, true, true,
                  "signature: intact, signer trusted (0x00000000)"},
        TrustCase{"BadDigestIsDamaged", FileKind::kSigned, true, 0x80096010u, true, false,
                  "signature: the file changed after signing (0x80096010)"},
        TrustCase{"TamperedFileTheSystemCatches", FileKind::kSignedTampered, true, 0x80096010u,
                  true, false, "signature: the file changed after signing"},
        TrustCase{"NoSystemCheckUpdates", FileKind::kSigned, false, 0, false, true, nullptr},
        TrustCase{"UnsignedIsNotAsked", FileKind::kUnsigned, true, 0x80096010u, false, true, nullptr},
        TrustCase{"LyingDirectoryIsDamagedUnasked", FileKind::kSignedLyingDirectory, true, 0, false,
                  false, nullptr}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST(VerdictOfTrustCode, OnlyAChangedDigestOrSignatureMeansAltered) {
  struct Row {
    uint32_t code;
    TrustVerdict verdict;
  };
  const Row rows[] = {
      {0, TrustVerdict::kTrusted},
      {0x80096010u, TrustVerdict::kAltered},    // digest
      {0x80091007u, TrustVerdict::kAltered},    // signed attributes' digest
      {0x80090006u, TrustVerdict::kAltered},    // signature value
      {0x800B0109u, TrustVerdict::kUntrusted},  // untrusted root
      {0x800B010Au, TrustVerdict::kUntrusted},  // chain incomplete
      {0x800B0100u, TrustVerdict::kUntrusted},  // no signature the system knows
      {0x800B0101u, TrustVerdict::kUntrusted},  // expired
  };
  for (const Row& row : rows) EXPECT_EQ(VerdictOfTrustCode(row.code), row.verdict) << std::hex << row.code;
}

}  // namespace
}  // namespace odflash
