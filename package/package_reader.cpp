/*
 * Reads a packaged updater: whole-file reads with a running word sum, exact positioned reads, the
 * image count and table from the chain walk, and each image's version record and descrambled
 * bytes. VerifyPackage runs these steps in order. It reads and sums the file once, places the
 * package's end and requires a zero sum. It then walks the chain within the package twice, first
 * to count and then to fill the table. For a signed file it also checks the digest. Output is
 * filled only when every step passes.
 */
#include "package/package_reader.h"

#include <cstring>

#include "package/bounded_file.h"
#include "package/memory_file.h"
#include "package/package_chain.h"

namespace odflash {

namespace {

// Pieces of the whole-file read: small enough that a piece is still in the
// cache when its words are added up, large enough that the calls cost
// nothing next to the copying.
constexpr uint32_t kReadPiece = 64 * 1024;

void SetReason(std::string* reason, const std::string& why) {
  if (reason != nullptr) *reason = why;
}

bool ReadWhole(ReadableFile& file, std::vector<uint8_t>* data, uint32_t* word_sum) {
  if (!file.IsOpen()) return false;
  const uint64_t size = file.Size();
  // Files above 32 bits of length are refused, since the chain works with 32-bit positions.
  if (size > 0xFFFFFFFFu) return false;
  if (!file.Seek(0)) return false;
  data->resize(static_cast<size_t>(size));
  uint32_t sum = 0;
  size_t done = 0;
  size_t summed = 0;  // bytes already added to the sum, always whole words
  while (done < data->size()) {
    const size_t left = data->size() - done;
    const uint32_t want = left < kReadPiece ? static_cast<uint32_t>(left) : kReadPiece;
    uint32_t got = 0;
    // A failed read, a zero-byte read or a report of more bytes than asked ends with false. The
    // zero-byte test keeps a file that is shorter than its Size from looping forever.
    if (!file.Read(data->data() + done, want, &got) || got == 0 || got > want) return false;
    done += got;
    if (word_sum != nullptr) {
      // Add the whole words that have arrived; a word split by a short read
      // is added with the next piece.
      const size_t whole = done - done % kWordSize;
      // Example: short reads of 6 and then 6 bytes add bytes 0..3 after the first read and bytes
      // 4..11 after the second.
      sum = AddWords(sum, data->data() + summed, whole - summed);
      summed = whole;
    }
  }
  // The last 1 to 3 bytes of a length that is not a multiple of 4 are never added.
  if (word_sum != nullptr) *word_sum = sum;
  return true;
}

}  // namespace

// Loops over short reads until count bytes have arrived. Any failure, zero-byte read or over-long
// report returns false and may leave the buffer partly filled.
bool ReadExactlyAt(ReadableFile& file, uint64_t position, void* buffer, uint32_t count) {
  if (!file.Seek(position)) return false;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t got = 0;
    if (!file.Read(out + done, count - done, &got) || got == 0 || got > count - done) return false;
    done += got;
  }
  return true;
}

bool ReadWholeFile(ReadableFile& file, std::vector<uint8_t>* data) {
  return ReadWhole(file, data, nullptr);
}

bool ReadWholeFileAndSum(ReadableFile& file, std::vector<uint8_t>* data, uint32_t* word_sum) {
  uint32_t sum = 0;
  if (!ReadWhole(file, data, &sum)) return false;
  *word_sum = sum;
  return true;
}

// A length that is not a whole number of words fails whatever its sum. An empty buffer sums to 0
// and passes.
bool WordSumIsZero(const uint8_t* data, size_t len) {
  return len % kWordSize == 0 && WordSum(data, len) == 0;
}

// Counts the images the walk passes before the terminator. Returns kPackageDamaged on any fault,
// with the walker's reason.
int CountImages(ReadableFile& file, std::string* reason) {
  ChainWalker walker(file);
  if (!walker.Start(reason)) return kPackageDamaged;
  ChainLink link{};
  for (;;) {
    switch (walker.Next(&link, reason)) {
      case ChainWalker::Step::kImage:
        break;
      case ChainWalker::Step::kEnd:
        return walker.images_seen();
      case ChainWalker::Step::kDamaged:
        return kPackageDamaged;
    }
  }
}

bool ReadImageVersion(ReadableFile& file, uint32_t image_offset, uint32_t image_size,
                      std::string* version, VersionRecordPlace* place) {
  // The probe buffer is larger than the tag and zeroed, so the tag text
  // always ends within it.
  uint8_t probe[20] = {};
  // For an image shorter than the tag offset, the probe reads the 8 bytes just after the image
  // instead.
  const uint32_t probe_offset = image_size < kVendorTagOffset ? image_size : kVendorTagOffset;
  if (!ReadExactlyAt(file, uint64_t{image_offset} + probe_offset, probe, kVendorTagSize)) {
    return false;
  }
  DescrambleWords(probe, kVendorTagSize);
  const bool tagged = IsVendorTag(probe);

  const uint32_t record_offset = tagged ? kTaggedVersionRecordOffset : kPlainVersionRecordOffset;
  uint8_t record[kVersionRecordSize + 1] = {};
  if (!ReadExactlyAt(file, uint64_t{image_offset} + record_offset, record, kVersionRecordSize)) {
    return false;
  }
  DescrambleWords(record, kVersionRecordSize);
  // The extra zero byte ends the text even when the record holds no NUL, and VersionTextOfRecord
  // also stops at 14 characters.
  record[kVersionRecordSize] = 0;
  *version = VersionTextOfRecord(record);
  if (place != nullptr) {
    *place = tagged ? VersionRecordPlace::kBehindVendorTag : VersionRecordPlace::kAtOffset80;
  }
  return true;
}

// Fills table[0..count-1] in walk order, from the file's last image backwards, with offset, size
// and version. It also fills places[i] when places is given. Returns false when the chain holds
// fewer or more images than count.
bool LoadImageTable(ReadableFile& file, ImageEntry (&table)[kMaxImages], int count,
                    VersionRecordPlace* places, std::string* reason) {
  if (count < 0 || count > kMaxImages) {
    SetReason(reason, FormatText("image count %d is outside 0..%d", count, kMaxImages));
    return false;
  }
  // Like the program, walk to the terminator; the count only guards the
  // table, which is never written beyond it.
  ChainWalker walker(file);
  if (!walker.Start(reason)) return false;
  for (int i = 0;; ++i) {
    ChainLink link{};
    const ChainWalker::Step step = walker.Next(&link, reason);
    if (step == ChainWalker::Step::kDamaged) return false;
    if (step == ChainWalker::Step::kEnd) {
      if (i == count) return true;
      SetReason(reason, FormatText("the chain holds %d images, not %d", i, count));
      return false;
    }
    // Example: with count 2 and a chain of 3 images, the third image stops here before table[2] is
    // written.
    if (i == count) {
      SetReason(reason, FormatText("the chain holds more than %d images", count));
      return false;
    }
    ImageEntry& entry = table[i];
    entry.dwSize = link.size;
    entry.dwOffset = link.offset;
    VersionRecordPlace place = VersionRecordPlace::kAtOffset80;
    if (!ReadImageVersion(file, link.offset, link.size, &entry.strVersion, &place)) {
      SetReason(reason, FormatText("cannot read the version record of the image at 0x%08X",
                                   link.offset));
      return false;
    }
    if (places != nullptr) places[i] = place;
  }
}

// Reads entry.dwSize bytes exactly and descrambles the whole words in place. A size of 0 gives an
// empty buffer without touching the file.
bool ReadImage(ReadableFile& file, const ImageEntry& entry, std::vector<uint8_t>* plain) {
  plain->resize(entry.dwSize);
  if (entry.dwSize == 0) return true;
  if (!ReadExactlyAt(file, entry.dwOffset, plain->data(), entry.dwSize)) return false;
  DescrambleWords(plain->data(), plain->size());
  return true;
}

const char* PackageCheckName(PackageCheck check) {
  switch (check) {
    case PackageCheck::kSound:
      return "sound";
    case PackageCheck::kCannotRead:
      return "cannot read";
    case PackageCheck::kChecksumMismatch:
      return "checksum mismatch";
    case PackageCheck::kDamagedChain:
      return "damaged chain";
    case PackageCheck::kDamagedSignature:
      return "damaged signature";
    case PackageCheck::kSignatureMismatch:
      return "signature mismatch";
  }
  return "unknown";
}

PackageCheck VerifyPackage(ReadableFile& file, std::vector<ImageEntry>* entries,
                           std::string* reason, std::vector<VersionRecordPlace>* places,
                           SignatureReport* signature) {
  entries->clear();
  if (places != nullptr) places->clear();
  SignatureReport local_report;
  // The report goes to the caller's object when one is given and to a local one otherwise, so the
  // steps below never test for null.
  SignatureReport& report = signature != nullptr ? *signature : local_report;
  report = SignatureReport{};

  std::vector<uint8_t> data;
  uint32_t sum = 0;
  if (!ReadWholeFileAndSum(file, &data, &sum)) {
    SetReason(reason, "the file cannot be read whole");
    return PackageCheck::kCannotRead;
  }
  // The headers are read from the copy in memory: the file is read once.
  MemoryFile copy(data.data(), data.size());
  // A damaged security directory ends the check before the sum is looked at.
  if (!FindPackageExtent(copy, &report.extent, reason)) return PackageCheck::kDamagedSignature;
  const bool is_signed = report.extent.signature == SignatureState::kSigned;
  const uint64_t length = report.extent.length;
  if (length % kWordSize != 0) {
    SetReason(reason, FormatText("%s length %lu is not a multiple of 4",
                                 is_signed ? "package" : "file", static_cast<unsigned long>(length)));
    return PackageCheck::kDamagedChain;
  }
  // For an unsigned file the whole-file sum already is the package sum. A signed file is summed
  // again over the package alone, without the signed header words.
  if (is_signed) sum = PackageWordSum(data.data(), data.size(), report.extent);
  if (sum != 0) {
    SetReason(reason, FormatText("the word sum of the %s is 0x%08X, not 0",
                                 is_signed ? "package" : "file", sum));
    return PackageCheck::kChecksumMismatch;
  }

  // The chain ends where the package does.
  BoundedFile package(file, length);
  // The count bounds the table walk that follows: LoadImageTable walks again and must meet exactly
  // this many images.
  const int count = CountImages(package, reason);
  if (count == kPackageDamaged) return PackageCheck::kDamagedChain;
  ImageEntry table[kMaxImages];
  VersionRecordPlace table_places[kMaxImages] = {};
  if (!LoadImageTable(package, table, count, table_places, reason)) {
    return PackageCheck::kDamagedChain;
  }

  if (is_signed) {
    report.digest = CheckSignatureDigest(data.data(), data.size(), report.extent.layout,
                                         &report.detail);
    if (DigestRefusesFile(report.digest)) {
      SetReason(reason, report.detail);
      // A digest that no longer matches, or one that the signer did not
      // sign, both mean the file was changed after signing.
      return report.digest == DigestCheck::kUnreadable ? PackageCheck::kDamagedSignature
                                                       : PackageCheck::kSignatureMismatch;
    }
  }
  // entries and places are filled only here, after every check has passed, so on any failure they
  // stay cleared.
  entries->assign(table, table + count);
  if (places != nullptr) places->assign(table_places, table_places + count);
  return PackageCheck::kSound;
}

}  // namespace odflash
