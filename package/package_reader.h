// Reading the package through the open executable: the whole-file checksum,
// the backward walk of the size-word chain and the image table. The product
// hands its Win32 file to these functions, the packaging tool a StdioFile;
// everything but the checksum reads only the few bytes it needs by seeking.
//
// A damaged chain (more than kMaxImages images, a size word of 0 or one that
// points before the terminator, no terminator, a length that is not a
// multiple of 4, a failed or short read) is reported as damaged; nothing here
// reads past a table or a buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_extent.h"
#include "package/package_format.h"
#include "package/signature_digest.h"
#include "platform/readable_file.h"

namespace odflash {

// CountImages' result for a damaged chain.
constexpr int kPackageDamaged = -1;

// Reads exactly `count` bytes at `position`. False on a failed seek, a failed
// read or a short one.
bool ReadExactlyAt(ReadableFile& file, uint64_t position, void* buffer, uint32_t count);

// Reads the whole file into *data (its previous contents are replaced). False
// when the file is not open, is longer than 32 bits can address, or a read
// fails or comes short.
bool ReadWholeFile(ReadableFile& file, std::vector<uint8_t>* data);

// ReadWholeFile that also adds up the file's whole words while each piece is
// still in the cache: *word_sum receives the sum of the first (size / 4)
// words, modulo 2^32.
bool ReadWholeFileAndSum(ReadableFile& file, std::vector<uint8_t>* data, uint32_t* word_sum);

// True when `len` is a multiple of 4 and the 32-bit little-endian words of
// `data` add up to 0 modulo 2^32.
bool WordSumIsZero(const uint8_t* data, size_t len);

// Number of images in the chain, walking from the last size word back to the
// terminator; kPackageDamaged for a damaged chain. `reason` (optional)
// receives why.
int CountImages(ReadableFile& file, std::string* reason = nullptr);

// Fills table[0 .. count-1] walking the chain to the terminator: entry 0 is
// the last image of the file. `places` (optional, kMaxImages long) receives
// where each entry's version record was found. False when count is outside
// 0..kMaxImages, the chain does not hold exactly `count` images, the chain is
// damaged or a record cannot be read; the table is then only partly filled,
// never beyond `count` entries.
bool LoadImageTable(ReadableFile& file, ImageEntry (&table)[kMaxImages], int count,
                    VersionRecordPlace* places = nullptr, std::string* reason = nullptr);

// The version text of the image at `image_offset`, `image_size` bytes long:
// the vendor-tag probe at min(size, 0xFFD0) chooses the record at 0xFFE0 or
// at 80. For an image shorter than 0xFFD0 the probe reads the 8 bytes behind
// the image (its size word and the next word), descrambled like image bytes.
// False on a failed or short read.
bool ReadImageVersion(ReadableFile& file, uint32_t image_offset, uint32_t image_size,
                      std::string* version, VersionRecordPlace* place);

// The image of `entry`, descrambled word by word, in *plain (the bytes of a
// last partial word, in an image whose length is not a multiple of 4, stay as
// stored). False on a failed or short read.
bool ReadImage(ReadableFile& file, const ImageEntry& entry, std::vector<uint8_t>* plain);

enum class PackageCheck {
  kSound,              // checksum 0 and a whole chain (and an intact signature)
  kCannotRead,         // the file is not open or could not be read whole
  kChecksumMismatch,   // the word sum of the file is not 0
  kDamagedChain,       // length, chain or a version record is damaged
  kDamagedSignature,   // the security directory does not describe a table
                       // that ends the file, or the signature cannot be read
  kSignatureMismatch,  // signed, but the file changed after signing
};

// What VerifyPackage found about a signature.
struct SignatureReport {
  PackageExtent extent;  // signed or not, and where the package ends
  DigestCheck digest = DigestCheck::kNotChecked;
  std::string detail;    // the digest check's one-line account
};

const char* PackageCheckName(PackageCheck check);

// The whole check in the product's order: read the file whole, find where
// the package ends (package_extent.h), word sum, count, load the table, and
// for a signed file the signed digest (signature_digest.h; a build that
// cannot check it accepts the file on the other checks). On kSound *entries
// holds the table (entry 0 last in the file); `places` (optional) the record
// place per entry; `signature` (optional) what was found about a signature,
// whatever the result. `reason` (optional) receives a one-line explanation
// of any other result.
PackageCheck VerifyPackage(ReadableFile& file, std::vector<ImageEntry>* entries,
                           std::string* reason,
                           std::vector<VersionRecordPlace>* places = nullptr,
                           SignatureReport* signature = nullptr);

}  // namespace odflash
