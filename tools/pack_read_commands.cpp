// odflash-pack list, verify and extract: reading a package as the updater
// does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "package/package_reader.h"
#include "platform/stdio_file.h"
#include "tools/output_file.h"
#include "tools/pack_tool.h"
#include "tools/text_escape.h"

namespace odflash::pack {

namespace {

// Everything list shows about one package.
struct PackageReport {
  // length and whole_words describe the file as read; word_sum is the sum of all its words, and 0
  // means the checksum holds.
  uint64_t length = 0;
  bool whole_words = false;
  uint32_t word_sum = 0;
  // Starts as kCannotRead until InspectPackage stores the verdict of VerifyPackage.
  PackageCheck check = PackageCheck::kCannotRead;
  std::string reason;
  // entries and places are filled together, so they always have the same length; both stay empty
  // when the chain could not be loaded.
  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  SignatureReport signature;
};

// "unsigned", or "signed: <digest check>: <its account>".
std::string SignatureLine(const SignatureReport& signature) {
  const SignatureState state = signature.extent.signature;
  // Only a signed package gets a digest check and detail; any other state is printed as its name
  // alone.
  if (state != SignatureState::kSigned) return SignatureStateName(state);
  std::string line = std::string("signed, ") + DigestCheckName(signature.digest);
  if (!signature.detail.empty()) line += ": " + signature.detail;
  return line;
}

bool OpenPackage(const std::string& path, StdioFile* file) {
  errno = 0;
  // errno is cleared before Open, so ENOENT is reported when Open fails without setting errno.
  if (file->Open(path)) return true;
  PrintError("cannot open %s: %s", path.c_str(), std::strerror(errno != 0 ? errno : ENOENT));
  return false;
}

// Checksum and chain separately, so that list can show the chain of a
// package whose checksum is wrong.
bool InspectPackage(StdioFile& file, PackageReport* report) {
  std::vector<uint8_t> data;
  // The whole-file read is needed only for the length and the word sum; if it fails, the report
  // stays at kCannotRead.
  if (!ReadWholeFileAndSum(file, &data, &report->word_sum)) return false;
  report->length = data.size();
  report->whole_words = data.size() % kWordSize == 0;
  // Assigning a new empty vector frees the file's bytes, which clear() would keep allocated,
  // before the walk reads the file again by seeking.
  data = std::vector<uint8_t>();  // the walk reads by seeking, like the updater

  // kPackageDamaged means the chain could not be counted; entries and places then stay empty, and
  // only the verdict and reason are shown.
  const int count = CountImages(file, &report->reason);
  if (count != kPackageDamaged) {
    ImageEntry table[kMaxImages];
    VersionRecordPlace places[kMaxImages] = {};
    // The chain is loaded even when the checksum is wrong; that is why the checksum and the chain
    // are inspected separately.
    if (LoadImageTable(file, table, count, places, &report->reason)) {
      report->entries.assign(table, table + count);
      report->places.assign(places, places + count);
    }
  }
  // The verdict is the updater's, in its order: checksum first.
  std::vector<ImageEntry> ignored;
  // VerifyPackage runs last, so the verdict shown is the updater's, with the checksum checked
  // first. The entries it returns are discarded in favour of the ones loaded above, which also
  // carry the record places.
  report->check = VerifyPackage(file, &ignored, &report->reason, nullptr, &report->signature);
  // Only an unreadable file fails here; every damaged state still produces a report.
  return report->check != PackageCheck::kCannotRead;
}

const char* PlaceLabel(VersionRecordPlace place) {
  // The short label goes into the JSON and the longer text into the table; any place other than
  // behind the vendor tag is shown as offset 80.
  return place == VersionRecordPlace::kBehindVendorTag ? "tag" : "offset80";
}

const char* PlaceColumn(VersionRecordPlace place) {
  return place == VersionRecordPlace::kBehindVendorTag ? "0xFFE0 (tag)" : "80";
}

int ExitCodeOf(PackageCheck check) {
  // Each damaged state maps to 1, and any value not listed also falls through to 1.
  switch (check) {
    case PackageCheck::kSound:
      return kExitOk;
    case PackageCheck::kCannotRead:
      return kExitIo;
    case PackageCheck::kChecksumMismatch:
    case PackageCheck::kDamagedChain:
    case PackageCheck::kDamagedSignature:
    case PackageCheck::kSignatureMismatch:
      break;
  }
  return kExitRefused;
}

void PrintText(const std::string& path, const PackageReport& r) {
  std::printf("package:  %s\n", path.c_str());
  std::printf("length:   %lu bytes\n", static_cast<unsigned long>(r.length));
  // Example: a 10-byte file shows "not whole words" whatever its sum; a file of whole words shows
  // ok only when its word sum is 0.
  if (!r.whole_words) {
    std::printf("checksum: not whole words\n");
  } else if (r.word_sum == 0) {
    std::printf("checksum: ok (word sum 0)\n");
  } else {
    std::printf("checksum: mismatch (word sum 0x%08X)\n", r.word_sum);
  }
  std::printf("state:    %s%s%s\n", PackageCheckName(r.check), r.reason.empty() ? "" : ": ",
              r.reason.c_str());
  std::printf("signature: %s\n", SignatureLine(r.signature).c_str());
  std::printf("images:   %lu\n", static_cast<unsigned long>(r.entries.size()));
  // A package with no loadable chain prints no table header.
  if (r.entries.empty()) return;
  std::printf("%5s  %-10s  %-10s  %-12s  %s\n", "entry", "offset", "size", "record", "version");
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const ImageEntry& e = r.entries[i];
    std::printf("%5lu  0x%08X  0x%08X  %-12s  %s\n", static_cast<unsigned long>(i), e.dwOffset, e.dwSize,
                PlaceColumn(r.places[i]), QuotedText(e.strVersion).c_str());
  }
}

// Bytes as JSON text: each byte one code point (as in ISO 8859-1), so that
// version texts and file names with any byte give valid JSON that reads back
// exactly; the library writes everything beyond ASCII as \u00XX.
nlohmann::ordered_json Bytes(const std::string& bytes) {
  std::string utf8;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // For c from 0x80 to 0xFF, c >> 6 is 2 or 3, so the lead byte is C2 or C3 and the result is
      // always valid two-byte UTF-8.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

void PrintJson(const std::string& path, const PackageReport& r) {
  nlohmann::ordered_json report;
  report["package"] = Bytes(path);
  report["length"] = r.length;
  report["checksum"] = {{"whole_words", r.whole_words},
                        {"word_sum", r.word_sum},
                        {"ok", r.whole_words && r.word_sum == 0}};
  report["signature"] = {{"state", SignatureStateName(r.signature.extent.signature)},
                         {"package_length", r.signature.extent.length},
                         {"digest", DigestCheckName(r.signature.digest)},
                         {"detail", Bytes(r.signature.detail)}};
  report["state"] = PackageCheckName(r.check);
  report["reason"] = Bytes(r.reason);
  nlohmann::ordered_json images = nlohmann::ordered_json::array();
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const ImageEntry& e = r.entries[i];
    images.push_back({{"index", i},
                      {"offset", e.dwOffset},
                      {"size", e.dwSize},
                      {"version", Bytes(e.strVersion)},
                      {"version_hex", HexBytes(e.strVersion)},
                      {"record", PlaceLabel(r.places[i])}});
  }
  report["images"] = std::move(images);
  // An indent of -1 gives one line, and the true flag makes the library escape everything beyond
  // ASCII, so the output is pure ASCII.
  std::printf("%s\n", report.dump(-1, ' ', true).c_str());
}

bool ParseIndex(const std::string& text, unsigned long* index) {
  // At most 9 digits keeps the value below 10^9, well inside unsigned long. Accepting digits only
  // stops strtoul from taking signs, spaces or a hex prefix. "0" and "007" pass; "", "+1" and
  // "1e3" do not.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *index = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

int RunList(const std::string& path, bool json) {
  StdioFile file;
  if (!OpenPackage(path, &file)) return kExitIo;
  PackageReport report;
  if (!InspectPackage(file, &report)) {
    PrintError("cannot read %s", path.c_str());
    return kExitIo;
  }
  if (json) {
    PrintJson(path, report);
  } else {
    PrintText(path, report);
  }
  // list exits according to the verdict, so a damaged package still prints its full report and
  // then exits 1.
  return ExitCodeOf(report.check);
}

int RunVerify(const std::string& path) {
  StdioFile file;
  if (!OpenPackage(path, &file)) return kExitIo;
  std::vector<ImageEntry> entries;
  std::string reason;
  SignatureReport signature;
  // verify reports only the final verdict; unlike list, it does not walk the chain of a package
  // whose checksum fails.
  const PackageCheck check = VerifyPackage(file, &entries, &reason, nullptr, &signature);
  if (check != PackageCheck::kSound) {
    PrintError("%s: %s: %s", path.c_str(), PackageCheckName(check), reason.c_str());
    return ExitCodeOf(check);
  }
  std::printf("%s: sound, %lu images, %s\n", path.c_str(),
              static_cast<unsigned long>(entries.size()), SignatureLine(signature).c_str());
  return kExitOk;
}

int RunExtract(const std::string& path, const std::string& index_text,
               const std::string& output) {
  unsigned long index = 0;
  if (!ParseIndex(index_text, &index)) {
    PrintError("index '%s' is not a number (try '%s --help')", index_text.c_str(), kToolName);
    return kExitUsage;
  }
  StdioFile file;
  if (!OpenPackage(path, &file)) return kExitIo;
  std::vector<ImageEntry> entries;
  std::string reason;
  // extract requests no signature report; it needs only the verdict and the entries.
  const PackageCheck check = VerifyPackage(file, &entries, &reason);
  if (check != PackageCheck::kSound) {
    PrintError("%s: %s: %s", path.c_str(), PackageCheckName(check), reason.c_str());
    return ExitCodeOf(check);
  }
  // Checked after verification, so a damaged package is reported as damaged before its index is
  // looked at; index 0 is the last image in the file.
  if (index >= entries.size()) {
    PrintError("%s has no entry %lu: it holds %lu images", path.c_str(), index,
               static_cast<unsigned long>(entries.size()));
    return kExitRefused;
  }
  std::vector<uint8_t> plain;
  // ReadImage fills plain with the entry's image descrambled, and that is what gets written.
  if (!ReadImage(file, entries[index], &plain)) {
    PrintError("cannot read entry %lu of %s", index, path.c_str());
    return kExitIo;
  }
  std::string error;
  if (!WriteFileWhole(output, plain.data(), plain.size(), &error)) {
    PrintError("%s", error.c_str());
    return kExitIo;
  }
  std::printf("%s: entry %lu, %lu bytes, version %s\n", output.c_str(), index,
              static_cast<unsigned long>(plain.size()),
              QuotedText(entries[index].strVersion).c_str());
  return kExitOk;
}

}  // namespace odflash::pack
