/*
 * Decides whether an executable carries a signature, reading only its headers and the entry
 * headers of its certificate table through ReadExactlyAt. ReadPeSignatureLayout goes from the DOS
 * header to the PE header, then to the 32- or 64-bit optional header chosen by its magic, and on
 * to the security directory entry, filling PeSignatureLayout as it goes. Whenever the file stops
 * looking like an executable with such an entry it is reported unsigned. Once the entry is
 * nonzero, each inconsistency is reported damaged with a reason. WalkCertificateTable then steps
 * through the entries and records the body of the first PKCS#7 SignedData entry.
 */
#include "package/pe_signature.h"

#include <cstddef>
#include <cstring>

#include "package/package_chain.h"
#include "package/package_format.h"
#include "package/package_reader.h"
#include "package/pe_layout.h"

namespace odflash {

namespace {

void SetReason(std::string* reason, const std::string& why) {
  if (reason != nullptr) *reason = why;
}

// Builds the value from two bytes, so the result does not depend on the host's byte order: the
// bytes 0x0B 0x01 give 0x010B, the 32-bit magic.
uint16_t LoadHalfLE(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Sets the reason and returns kDamaged, so each check can report in one statement.
SignatureState Damaged(std::string* reason, const std::string& why) {
  SetReason(reason, why);
  return SignatureState::kDamaged;
}

// Walks the entry headers of the table [offset, offset + size): each entry
// at least a header long, inside the table, the next one at the entry's
// length rounded up to 8, the last one ending with the table.
SignatureState WalkCertificateTable(ReadableFile& file, PeSignatureLayout* layout,
                                    std::string* reason) {
  // The caller has already made offset plus size equal the file length, so `end` is the end of the
  // file.
  const uint64_t end = uint64_t{layout->table_offset} + layout->table_size;
  uint64_t at = layout->table_offset;
  while (at < end) {
    uint8_t header[sizeof(PeCertificateHeader)];
    if (end - at < sizeof header) {
      return Damaged(reason, FormatText("the certificate table ends inside an entry header at "
                                        "0x%08X", static_cast<uint32_t>(at)));
    }
    if (!ReadExactlyAt(file, at, header, sizeof header)) {
      return Damaged(reason, FormatText("cannot read the certificate entry at 0x%08X",
                                        static_cast<uint32_t>(at)));
    }
    const uint32_t length = LoadWordLE(header + offsetof(PeCertificateHeader, length));
    const uint16_t revision = LoadHalfLE(header + offsetof(PeCertificateHeader, revision));
    const uint16_t type = LoadHalfLE(header + offsetof(PeCertificateHeader, type));
    // A length above 8 guarantees that `at` moves forward on every pass, so the loop ends; a
    // length beyond what is left is refused before anything past the table is read.
    if (length <= sizeof header || length > end - at) {
      return Damaged(reason, FormatText("the certificate entry at 0x%08X claims %u bytes, the "
                                        "table leaves %u", static_cast<uint32_t>(at), length,
                                        static_cast<uint32_t>(end - at)));
    }
    // Only the first SignedData entry is kept: once its nonzero size is set, later entries are
    // walked but not recorded.
    if (layout->signed_data_size == 0 && revision == kCertificateRevision2 &&
        type == kCertificateTypeSignedData) {
      layout->signed_data_offset = static_cast<uint32_t>(at + sizeof header);
      layout->signed_data_size = length - static_cast<uint32_t>(sizeof header);
    }
    // A length of 13 pads to 16 and a length of 1234 pads to 1240.
    const uint64_t padded = (uint64_t{length} + kCertificateAlignment - 1) /
                            kCertificateAlignment * kCertificateAlignment;
    // The last entry may end unpadded where the table ends.
    at = at + padded > end ? at + length : at + padded;
  }
  if (at != end) return Damaged(reason, "the certificate entries do not fill the table");
  // A table whose entries are well formed but hold no SignedData entry still does not count as
  // signed.
  if (layout->signed_data_size == 0) {
    return Damaged(reason, "the certificate table holds no signature (no PKCS#7 entry)");
  }
  return SignatureState::kSigned;
}

}  // namespace

// Used in messages; "unknown" covers a value outside the three enumerators.
const char* SignatureStateName(SignatureState state) {
  switch (state) {
    case SignatureState::kUnsigned:
      return "unsigned";
    case SignatureState::kSigned:
      return "signed";
    case SignatureState::kDamaged:
      return "damaged signature";
  }
  return "unknown";
}

SignatureState ReadPeSignatureLayout(ReadableFile& file, PeSignatureLayout* layout,
                                     std::string* reason) {
  *layout = PeSignatureLayout{};
  if (!file.IsOpen()) return Damaged(reason, "the file is not open");
  const uint64_t length = file.Size();
  // Directory offsets and sizes are 32-bit, so a longer file cannot be described by them.
  if (length > 0xFFFFFFFFu) return Damaged(reason, "the file is longer than 32 bits address");

  // Anything that is not an executable with a security directory carries no
  // signature: the package rules alone apply to it.
  uint8_t dos[sizeof(PeDosHeader)];
  // A file too short for a DOS header cannot be an executable, so only the package rules apply to
  // it.
  if (length < sizeof dos) return SignatureState::kUnsigned;
  // The lengths decide what the file can hold; a read that fails after them
  // is a fault of the file, never a reason to call it unsigned.
  if (!ReadExactlyAt(file, 0, dos, sizeof dos)) return Damaged(reason, "cannot read the headers");
  if (dos[0] != 'M' || dos[1] != 'Z') return SignatureState::kUnsigned;
  const uint32_t pe = LoadWordLE(dos + offsetof(PeDosHeader, pe_header_offset));

  // The file header and the larger of the two fixed optional-header parts.
  uint8_t headers[sizeof(PeFileHeader) + sizeof(PeOptionalHeader64)];
  // The PE header, the file header and the 2-byte magic must all lie inside the file; the sum is
  // taken in 64 bits so a large offset cannot wrap.
  if (uint64_t{pe} + sizeof(PeFileHeader) + sizeof(uint16_t) > length) {
    return SignatureState::kUnsigned;
  }
  const uint64_t available = length - pe;
  // Up to 136 bytes are read (24 plus the 112 of the 64-bit fixed part), fewer when the file ends
  // sooner.
  const uint32_t header_bytes =
      available < sizeof headers ? static_cast<uint32_t>(available) : sizeof headers;
  // The unread tail of the buffer is zeroed; the directory count is read from it only after the
  // read is shown to cover the whole fixed part.
  std::memset(headers, 0, sizeof headers);
  if (!ReadExactlyAt(file, pe, headers, header_bytes)) {
    return Damaged(reason, "cannot read the headers");
  }
  if (std::memcmp(headers, "PE\0\0", 4) != 0) return SignatureState::kUnsigned;

  const uint32_t optional = pe + static_cast<uint32_t>(sizeof(PeFileHeader));
  const uint16_t optional_size =
      LoadHalfLE(headers + offsetof(PeFileHeader, optional_header_size));
  const uint8_t* opt = headers + sizeof(PeFileHeader);
  const uint16_t magic = LoadHalfLE(opt);
  uint32_t fixed_size = 0;
  uint32_t count_offset = 0;
  if (magic == kPeMagic32) {
    fixed_size = sizeof(PeOptionalHeader32);
    count_offset = offsetof(PeOptionalHeader32, directory_count);
  } else if (magic == kPeMagic64) {
    fixed_size = sizeof(PeOptionalHeader64);
    count_offset = offsetof(PeOptionalHeader64, directory_count);
  } else {
    return SignatureState::kUnsigned;
  }
  // The security entry's offset inside the optional header: 96 + 4 * 8 = 128 for the 32-bit form
  // and 112 + 32 = 144 for the 64-bit form.
  const uint32_t entry_in_optional = fixed_size + kSecurityDirectoryIndex * sizeof(PeDataDirectory);
  if (header_bytes < sizeof(PeFileHeader) + fixed_size) return SignatureState::kUnsigned;
  const uint32_t directory_count = LoadWordLE(opt + count_offset);
  // The entry must exist in the directory count, lie inside the declared optional header, and lie
  // inside the file.
  if (directory_count <= kSecurityDirectoryIndex ||
      optional_size < entry_in_optional + sizeof(PeDataDirectory) ||
      uint64_t{optional} + entry_in_optional + sizeof(PeDataDirectory) > length) {
    return SignatureState::kUnsigned;
  }
  layout->has_security_entry = true;
  // The CheckSum sits at 64 in both forms, so the 32-bit offset serves for either.
  layout->checksum_offset = optional + static_cast<uint32_t>(offsetof(PeOptionalHeader32, checksum));
  layout->security_entry_offset = optional + entry_in_optional;

  uint8_t entry[sizeof(PeDataDirectory)];
  if (!ReadExactlyAt(file, layout->security_entry_offset, entry, sizeof entry)) {
    return Damaged(reason, "cannot read the security directory entry");
  }
  const uint32_t table_offset = LoadWordLE(entry + offsetof(PeDataDirectory, address));
  const uint32_t table_size = LoadWordLE(entry + offsetof(PeDataDirectory, size));
  // An empty entry leaves has_security_entry true, which lets BuildPackage zero the CheckSum of an
  // unsigned stub.
  if (table_offset == 0 && table_size == 0) return SignatureState::kUnsigned;

  // Stored before the checks, so a damaged report still tells where the directory pointed.
  layout->table_offset = table_offset;
  layout->table_size = table_size;
  // A file of 0x3000 bytes passes with a table at 0x2F00 of 0x100 bytes; a table that stops short
  // of the end is damaged.
  if (uint64_t{table_offset} + table_size != length) {
    return Damaged(reason, FormatText("the security directory (0x%08X, %u bytes) does not end "
                                      "the file of %lu bytes", table_offset, table_size,
                                      static_cast<unsigned long>(length)));
  }
  // The table must start only after the security entry's 8 bytes, so it cannot cover the headers
  // it was found through.
  if (table_offset < layout->security_entry_offset + sizeof(PeDataDirectory)) {
    return Damaged(reason, FormatText("the certificate table at 0x%08X overlaps the headers",
                                      table_offset));
  }
  if (table_offset % kCertificateAlignment != 0) {
    return Damaged(reason, FormatText("the certificate table at 0x%08X is not aligned to 8 "
                                      "bytes", table_offset));
  }
  // From here, whether the file is signed or damaged depends on the table's entries alone.
  return WalkCertificateTable(file, layout, reason);
}

}  // namespace odflash
