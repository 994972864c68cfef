// odflash on a signed updater: check reports the signature and whether the
// signed digest still matches the file; a file changed after signing (one
// image byte, the word sum re-balanced so that only the signature can tell)
// is a damaged package to check and to update alike, and no drive is written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "package/package_writer.h"
#include "tests/cli/cli_rig.h"
#include "tests/package/signing_test_support.h"

namespace odflash::testing {
namespace {

using nlohmann::json;

TEST(OdflashSignedPackage, CheckReportsTheSignatureAndAChangeAfterSigningIsRefused) {
  test::TestSigner signer;
  ASSERT_TRUE(signer.ready()) << "openssl could not make a test certificate";
  CliRig rig;
  std::vector<uint8_t> package;
  std::string error;
  ASSERT_TRUE(BuildPackage(test::MakePeStub(), {PlainImage(CliRig::kImageSize, "120B")}, &package,
                           &error))
      << error;
  std::string log;
  std::vector<uint8_t> signed_file = signer.Sign(package, "sha256", &log);
  ASSERT_FALSE(signed_file.empty()) << "osslsigncode failed: " << log;

  test::WriteFileBytes(rig.package, package);
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitOk);
  EXPECT_NE(rig.console.out.find("  signature: unsigned\n"), std::string::npos) << rig.console.out;

  test::WriteFileBytes(rig.package, signed_file);
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitOk) << rig.console.err;
  EXPECT_NE(rig.console.out.find("  signature: signed, digest matches"), std::string::npos)
      << rig.console.out;
  EXPECT_NE(rig.console.out.find("fits /dev/sg1 (/dev/sr0), now at 110B"), std::string::npos)
      << rig.console.out;
  EXPECT_EQ(rig.Run({"check", "PKG", "--json"}), cli::kExitOk);
  const json out = json::parse(rig.console.out);
  EXPECT_EQ(out["signature"]["state"], "signed");
  EXPECT_EQ(out["signature"]["digest"], "digest matches");

  test::ChangeImageByteKeepingTheSum(&signed_file, package.size());
  test::WriteFileBytes(rig.package, signed_file);
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitPackage);
  EXPECT_NE(rig.console.err.find("This file maybe damage please get new one!"), std::string::npos)
      << rig.console.err;
  EXPECT_EQ(rig.Run({"update", "PKG", "--yes"}), cli::kExitPackage);
  EXPECT_EQ(rig.Sent(sim::CommandKind::kWriteBuffer), 0);
  EXPECT_EQ(rig.Sent(sim::CommandKind::kUpdateOrder), 0);

  // The same change in the unsigned package keeps its word sum: only the
  // signature could tell, and without one the package reads as sound.
  test::ChangeImageByteKeepingTheSum(&package, package.size());
  test::WriteFileBytes(rig.package, package);
  EXPECT_EQ(rig.Run({"check", "PKG"}), cli::kExitOk) << rig.console.err;
}

}  // namespace
}  // namespace odflash::testing
