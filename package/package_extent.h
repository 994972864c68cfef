// Where the package ends in a packaged updater, and its word sum.
//
// An unsigned file is all package, as it always was. In a signed file the
// package ends where the certificate table begins, less the zero bytes that
// signing tools put in front of the table to align it to 8 bytes: the
// package is a whole number of words, so that padding is 4 zero bytes or
// none. When the 4 bytes in front of the table are zero, they are padding if
// the package's chain reads whole without them; otherwise they are the
// package's own adjustment word, which may be 0.
//
// Signing rewrites the CheckSum field and the security directory entry, which
// lie inside the package's executable: for a signed file the word sum counts
// those three words as 0 (a packaging tool writes the CheckSum as 0, so the
// sum it balanced is the sum the signed file still has).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/pe_signature.h"
#include "platform/readable_file.h"

namespace odflash {

struct PackageExtent {
  SignatureState signature = SignatureState::kUnsigned;
  PeSignatureLayout layout;
  // The package: bytes [0, length) of the file.
  uint64_t length = 0;
};

// Reads the signature layout of `file` (best an in-memory copy: the chain is
// walked once or twice to place a signed package's end). False, with
// extent->signature kDamaged and `reason`, for a damaged security directory.
bool FindPackageExtent(ReadableFile& file, PackageExtent* extent, std::string* reason = nullptr);

// The 32-bit word sum of data[0, extent.length) (whole words only), with the
// CheckSum field and the security directory entry counted as 0 in a signed
// file. `size` is the length of `data`, at least extent.length.
uint32_t PackageWordSum(const uint8_t* data, size_t size, const PackageExtent& extent);

// Takes the signing's three words out of a sum over the whole package:
// `sum` is the word sum of data[0, extent.length).
uint32_t WithoutSignedHeaderWords(uint32_t sum, const uint8_t* data, const PackageExtent& extent);

}  // namespace odflash
