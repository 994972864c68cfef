// Runs the built odflash-pack in a folder of its own and checks its output
// files, its messages and its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "package/memory_file.h"
#include "package/package_reader.h"
#include "tests/package/package_test_support.h"

namespace odflash {
namespace {

namespace fs = std::filesystem;
using test::MakePlainImage;

// exit_code stays -1 when the shell did not exit normally, for example when a signal ended it; out
// and err hold the whole captured files.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads the file in binary mode to its end; a file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string text = ReadText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Wraps the text in single quotes, inside which the shell expands nothing. Each quote inside
// becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class PackTool : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder. root_ holds
  // the captured output, and work_ below it holds only the tool's inputs and outputs, so WorkFiles
  // never sees out.txt or err.txt.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "odflash-pack-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
    // The stub's 1001 bytes are not a multiple of 4; the listings below expect the first image at
    // 1004 + 4.
    WriteBytes(work_ / "stub.exe", std::vector<uint8_t>(1001, 0x90));
    a_ = MakePlainImage(0x10000, "K52R-T    115K", true, 1);
    // The version text is given with its length of 14. It holds a double quote, a control byte and
    // a byte above 0x7F, which the list output must escape.
    b_ = MakePlainImage(4096, std::string("K52R-TA   1\"\x01\xe9", 14), false, 2);
    WriteBytes(work_ / "a.bin", a_);
    WriteBytes(work_ / "b.bin", b_);
    // empty.bin, odd.bin (98 bytes, not a multiple of 4) and noversion.bin feed the refusal cases
    // of PackToolExit.
    WriteBytes(work_ / "empty.bin", {});
    WriteBytes(work_ / "odd.bin", std::vector<uint8_t>(98, 1));
    WriteBytes(work_ / "noversion.bin", MakePlainImage(200, ""));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the tool in the work folder; its output goes outside that folder.
  // `shell_prefix` runs in the same shell first (limits for the tool).
  RunResult Run(const std::vector<std::string>& args, const std::string& shell_prefix = "") {
    // Every argument is quoted, so names with dashes or quotes reach the tool unchanged.
    // shell_prefix sits before the tool in the same shell command, so its ulimit and trap apply to
    // the tool.
    std::string command = "cd " + ShellQuote(work_.string()) + " && " + shell_prefix +
                          ShellQuote(ODFLASH_PACK_TOOL);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    // Redirecting into root_ keeps the capture files out of the work folder whose contents are
    // compared.
    command += " >" + ShellQuote((root_ / "out.txt").string()) + " 2>" +
               ShellQuote((root_ / "err.txt").string());
    const int status = std::system(command.c_str());
    RunResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(root_ / "out.txt");
    result.err = ReadText(root_ / "err.txt");
    return result;
  }

  // Only names are collected. Comparing two sets shows a new output or a leftover temporary file,
  // while changed contents need ReadBytes.
  std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) names.insert(entry.path().filename().string());
    return names;
  }

  // Builds pkg.exe from the stub, a.bin and b.bin. The ASSERT here returns only from this helper,
  // so a caller keeps running after a failed create.
  void CreateSoundPackage() {
    const RunResult r = Run({"create", "-o", "pkg.exe", "stub.exe", "a.bin", "b.bin"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  fs::path root_, work_;
  std::vector<uint8_t> a_, b_;
};

TEST_F(PackTool, CreateWritesAPackageTheReaderAccepts) {
  CreateSoundPackage();
  const std::vector<uint8_t> package = ReadBytes(work_ / "pkg.exe");
  MemoryFile file(package.data(), package.size());
  std::vector<ImageEntry> entries;
  std::string reason;
  ASSERT_EQ(VerifyPackage(file, &entries, &reason), PackageCheck::kSound) << reason;
  ASSERT_EQ(entries.size(), 2u);
  // The reader lists images in reverse order of the command line: entry 0 is b.bin, and entry 1 is
  // a.bin at 1004 + 4 = 1008.
  EXPECT_EQ(entries[0].strVersion, std::string("K52R-TA   1\"\x01\xe9", 14));
  EXPECT_EQ(entries[1].strVersion, "K52R-T    115K");
  EXPECT_EQ(entries[1].dwOffset, 1004u + 4);
}

TEST_F(PackTool, ListShowsChecksumAndEntries) {
  CreateSoundPackage();
  const RunResult r = Run({"list", "pkg.exe"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("checksum: ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("images:   2"), std::string::npos) << r.out;
  // entry 0: the last image, b (4096 bytes at 1004+4+0x10000+4).
  EXPECT_NE(r.out.find("    0  0x000103F4  0x00001000  80            \"K52R-TA   1\\\"\\x01\\xe9\""),
            std::string::npos)
      << r.out;
  // 0x3F0 is 1008. Entry 0 starts after a.bin's 0x10000 bytes and 4 more: 1008 + 65536 + 4 = 66548
  // = 0x103F4. The record column reads 80 for b and 0xFFE0 (tag) for a.
  EXPECT_NE(r.out.find("    1  0x000003F0  0x00010000  0xFFE0 (tag)  \"K52R-T    115K\""),
            std::string::npos)
      << r.out;
}

TEST_F(PackTool, ListJsonIsOneObjectWithEscapedVersionTexts) {
  CreateSoundPackage();
  const RunResult r = Run({"list", "--json", "pkg.exe"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  // The output is exactly one line: it starts with '{', ends with "}\n", and its first newline is
  // its last byte.
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
  EXPECT_NE(r.out.find("\"checksum\":{\"whole_words\":true,\"word_sum\":0,\"ok\":true}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"state\":\"sound\""), std::string::npos);
  EXPECT_NE(r.out.find("{\"index\":0,\"offset\":66548,\"size\":4096,"
                       "\"version\":\"K52R-TA   1\\\"\\u0001\\u00e9\","
                       "\"version_hex\":\"4b3532522d5441202020312201e9\",\"record\":\"offset80\"}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"index\":1,\"offset\":1008,\"size\":65536,\"version\":\"K52R-T    115K\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"record\":\"tag\""), std::string::npos);
  // No raw control or non-ASCII byte reaches the JSON text.
  for (unsigned char c : r.out.substr(0, r.out.size() - 1)) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
}

TEST_F(PackTool, ExtractGivesBackThePlainImages) {
  CreateSoundPackage();
  // Index 1 is a.bin and index 0 is b.bin, following the reverse entry order; -o is accepted
  // before or after the operands.
  RunResult r = Run({"extract", "pkg.exe", "1", "-o", "a.out"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(work_ / "a.out"), a_);
  r = Run({"extract", "-o", "b.out", "pkg.exe", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadBytes(work_ / "b.out"), b_);
}

TEST_F(PackTool, VerifyAndListReportADamagedPackage) {
  CreateSoundPackage();
  RunResult r = Run({"verify", "pkg.exe"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<uint8_t> package = ReadBytes(work_ / "pkg.exe");
  package[3] ^= 0x40;  // in the stub: only the checksum can tell
  WriteBytes(work_ / "pkg.exe", package);
  r = Run({"verify", "pkg.exe"});
  // A checksum mismatch makes verify and list exit with 1, and extract also refuses, writing no
  // x.out.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("checksum mismatch"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  r = Run({"list", "pkg.exe"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("checksum: mismatch"), std::string::npos) << r.out;
  r = Run({"extract", "pkg.exe", "0", "-o", "x.out"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(fs::exists(work_ / "x.out"));
}

// message_part must occur somewhere in the single line written to stderr.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* message_part;  // expected in stderr
};

class PackToolExit : public PackTool, public testing::WithParamInterface<ExitCase> {};

// Every failing command: its exit code, a one-line message, and no new file
// in the work folder (nor a temporary left behind).
TEST_P(PackToolExit, FailsWithItsCodeAndLeavesNoFile) {
  // A package already exists, so cases that name pkg.exe as output show that a refused create
  // leaves it byte for byte unchanged.
  CreateSoundPackage();
  const std::vector<uint8_t> before = ReadBytes(work_ / "pkg.exe");
  const std::set<std::string> files = WorkFiles();
  const RunResult r = Run(GetParam().args);
  EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
  EXPECT_NE(r.err.find(GetParam().message_part), std::string::npos) << r.err;
  // rfind with position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(r.err.rfind("odflash-pack: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  EXPECT_EQ(WorkFiles(), files);
  EXPECT_EQ(ReadBytes(work_ / "pkg.exe"), before) << "an existing output must stay as it was";
}

// Exit code 2 is a bad command line, 1 a refused or damaged input, and 3 a file that could not be
// read or written. After --, "-missing.exe" is an operand, so it fails to open (3) instead of
// being an unknown option (2).
INSTANTIATE_TEST_SUITE_P(
    Cases, PackToolExit,
    testing::Values(
        ExitCase{"no_command", {}, 2, "no command"},
        ExitCase{"unknown_command", {"pack"}, 2, "unknown command"},
        ExitCase{"create_without_output", {"create", "stub.exe", "a.bin"}, 2, "-o"},
        ExitCase{"create_without_image", {"create", "-o", "new.exe", "stub.exe"}, 2, "image"},
        ExitCase{"unknown_option", {"list", "-x", "pkg.exe"}, 2, "unknown option"},
        ExitCase{"output_twice", {"create", "-o", "a.exe", "-o", "b.exe", "stub.exe", "a.bin"}, 2,
                 "-o given twice"},
        ExitCase{"output_without_name", {"extract", "pkg.exe", "0", "-o"}, 2, "-o needs a file name"},
        ExitCase{"flag_with_a_value", {"list", "--json=yes", "pkg.exe"}, 2, "unknown option '--json=yes'"},
        ExitCase{"dash_operand_after_double_dash", {"verify", "--", "-missing.exe"}, 3,
                 "cannot open -missing.exe"},
        ExitCase{"list_two_packages", {"list", "pkg.exe", "pkg.exe"}, 2, "one package"},
        ExitCase{"extract_bad_index", {"extract", "pkg.exe", "1x", "-o", "x.out"}, 2, "not a number"},
        ExitCase{"create_empty_image", {"create", "-o", "pkg.exe", "stub.exe", "a.bin", "empty.bin"}, 1,
                 "image 2 (empty.bin) refused: the image is empty"},
        ExitCase{"create_odd_image", {"create", "-o", "pkg.exe", "stub.exe", "odd.bin"}, 1,
                 "not a multiple of 4"},
        ExitCase{"create_no_version", {"create", "-o", "pkg.exe", "stub.exe", "noversion.bin"}, 1,
                 "empty"},
        ExitCase{"extract_index_out_of_range", {"extract", "pkg.exe", "2", "-o", "x.out"}, 1,
                 "no entry 2"},
        ExitCase{"create_missing_input", {"create", "-o", "pkg.exe", "stub.exe", "missing.bin"}, 3,
                 "cannot open missing.bin"},
        ExitCase{"verify_missing_package", {"verify", "missing.exe"}, 3, "cannot open missing.exe"},
        ExitCase{"create_into_missing_folder", {"create", "-o", "nofolder/new.exe", "stub.exe", "a.bin"},
                 3, "nofolder/new.exe"},
        ExitCase{"create_onto_a_folder", {"create", "-o", ".", "stub.exe", "a.bin"}, 3,
                 "not a regular file"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(PackTool, HelpDocumentsTheCommandsAndExitCodes) {
  const RunResult r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* part : {"create -o OUT STUB IMAGE...", "list [--json] PACKAGE", "verify PACKAGE",
                           "extract PACKAGE INDEX -o OUT", "1  damaged package", "2  bad command line",
                           "3  a file could not be read or written"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
}

TEST_F(PackTool, AWriteThatFailsMidwayLeavesNoFileAndTheOldOutputIntact) {
  CreateSoundPackage();
  const std::vector<uint8_t> before = ReadBytes(work_ / "pkg.exe");
  const std::set<std::string> files = WorkFiles();
  // A file size limit of 8 KiB (with its signal ignored, so writes beyond it
  // fail with an error) cuts the 70 KB package short.
  for (const char* output : {"pkg.exe", "new.exe"}) {
    // Both an existing and a new output name are tried. The old pkg.exe must survive unchanged,
    // new.exe must not appear, and no partial temporary may be left in the folder.
    const RunResult r =
        Run({"create", "-o", output, "stub.exe", "a.bin", "b.bin"}, "trap '' XFSZ; ulimit -f 8; ");
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find(std::string("cannot write ") + output), std::string::npos) << r.err;
    EXPECT_EQ(WorkFiles(), files) << output;
    EXPECT_EQ(ReadBytes(work_ / "pkg.exe"), before);
  }
  // The same command without the limit succeeds.
  EXPECT_EQ(Run({"create", "-o", "new.exe", "stub.exe", "a.bin", "b.bin"}).exit_code, 0);
  // Without the limit, the same inputs give a new.exe byte-identical to pkg.exe, so the output
  // depends only on the inputs.
  EXPECT_EQ(ReadBytes(work_ / "new.exe"), before);
}

TEST_F(PackTool, CreateReplacesAnExistingOutputAndFollowsALink) {
  CreateSoundPackage();
  // The link's target is the relative name pkg.exe, resolved inside the work folder.
  fs::create_symlink("pkg.exe", work_ / "link.exe");
  const RunResult r = Run({"create", "-o", "link.exe", "stub.exe", "b.bin"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Create writes through the link: link.exe stays a link, and pkg.exe now holds the single-entry
  // package built from b.bin. The file set shows nothing new beside the link.
  EXPECT_TRUE(fs::is_symlink(work_ / "link.exe"));
  const std::vector<uint8_t> package = ReadBytes(work_ / "pkg.exe");
  MemoryFile file(package.data(), package.size());
  std::vector<ImageEntry> entries;
  std::string reason;
  ASSERT_EQ(VerifyPackage(file, &entries, &reason), PackageCheck::kSound) << reason;
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"a.bin", "b.bin", "empty.bin", "link.exe",
                                                "noversion.bin", "odd.bin", "pkg.exe", "stub.exe"}));
}

}  // namespace
}  // namespace odflash
