/*
 * Finds where the package ends inside a possibly signed executable and computes the package's word
 * sum. FindPackageExtent reads the signature layout. For a signed file it takes the certificate
 * table's offset as the end. It moves that end back 4 bytes when those bytes are zero and the
 * chain, walked over a view ending there, still reads whole. PackageWordSum and
 * WithoutSignedHeaderWords take out of a sum the bytes that signing rewrote.
 */
#include "package/package_extent.h"

#include "package/bounded_file.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#include "package/pe_layout.h"

namespace odflash {

namespace {

// Subtracts what the bytes data[at, at + count) added to a word sum: a byte
// at position p adds itself shifted by 8 * (p mod 4), whether or not the
// field is word-aligned.
uint32_t SubtractBytes(uint32_t sum, const uint8_t* data, uint32_t at, uint32_t count) {
  // Example: byte 0x12 at position 6 was added as 0x12 << 16, so that is the amount taken away.
  for (uint32_t p = at; p < at + count; ++p) {
    sum -= static_cast<uint32_t>(data[p]) << (8 * (p % kWordSize));
  }
  return sum;
}

bool ChainReadsWhole(ReadableFile& file, uint64_t length) {
  BoundedFile package(file, length);
  return CountImages(package) != kPackageDamaged;
}

}  // namespace

bool FindPackageExtent(ReadableFile& file, PackageExtent* extent, std::string* reason) {
  *extent = PackageExtent{};
  extent->signature = ReadPeSignatureLayout(file, &extent->layout, reason);
  switch (extent->signature) {
    case SignatureState::kUnsigned:
      extent->length = file.Size();
      return true;
    case SignatureState::kDamaged:
      return false;
    case SignatureState::kSigned:
      break;
  }
  const uint32_t table = extent->layout.table_offset;
  extent->length = table;
  uint8_t before[kWordSize];
  // The length test keeps the candidate padding behind the end of the security entry. The
  // short-circuit order reads those 4 bytes only when they lie there, and walks the chain only
  // when they are zero.
  if (table >= extent->layout.security_entry_offset + sizeof(PeDataDirectory) + kWordSize &&
      ReadExactlyAt(file, table - kWordSize, before, kWordSize) && LoadWordLE(before) == 0 &&
      ChainReadsWhole(file, table - kWordSize)) {
    extent->length = table - kWordSize;
  }
  return true;
}

uint32_t WithoutSignedHeaderWords(uint32_t sum, const uint8_t* data, const PackageExtent& extent) {
  if (extent.signature != SignatureState::kSigned) return sum;
  sum = SubtractBytes(sum, data, extent.layout.checksum_offset, kWordSize);
  return SubtractBytes(sum, data, extent.layout.security_entry_offset, sizeof(PeDataDirectory));
}

uint32_t PackageWordSum(const uint8_t* data, size_t size, const PackageExtent& extent) {
  // An extent longer than the buffer is clipped to `size`, and a trailing partial word is left out
  // of the sum.
  const size_t length = extent.length < size ? static_cast<size_t>(extent.length) : size;
  const size_t whole = length - length % kWordSize;
  return WithoutSignedHeaderWords(WordSum(data, whole), data, extent);
}

}  // namespace odflash
