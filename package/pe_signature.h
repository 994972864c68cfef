// Whether a packaged updater carries a signature, and where the signing put
// its three header words and its certificate table.
//
// Signing appends a certificate table behind the package and rewrites three
// words of the executable's headers: the CheckSum field and the security
// directory entry (table offset, table size). A file is signed when its
// security directory points at a certificate table that ends the file. A
// file that is not an executable, or whose security directory is empty, is
// unsigned. A security directory that points anywhere else, overlaps the
// headers, or whose table entries do not add up to its size is damaged:
// nothing is read outside the file either way.
#pragma once

#include <cstdint>
#include <string>

#include "platform/readable_file.h"

namespace odflash {

enum class SignatureState {
  kUnsigned,
  kSigned,
  kDamaged,
};

const char* SignatureStateName(SignatureState state);

struct PeSignatureLayout {
  // The file is an executable with a CheckSum field and a security
  // directory entry; the two offsets below are valid only then.
  bool has_security_entry = false;
  uint32_t checksum_offset = 0;        // file offset of the CheckSum field
  uint32_t security_entry_offset = 0;  // file offset of the 8-byte entry
  // The certificate table (signed files only): it ends the file.
  uint32_t table_offset = 0;
  uint32_t table_size = 0;
  // The body of the first PKCS#7 SignedData entry of the table.
  uint32_t signed_data_offset = 0;
  uint32_t signed_data_size = 0;
};

// Reads the headers of `file` by seeking (a few hundred bytes at most) and
// walks the certificate table's entry headers. *layout is filled as far as
// the file allows; `reason` (optional) says why a file is damaged.
SignatureState ReadPeSignatureLayout(ReadableFile& file, PeSignatureLayout* layout,
                                     std::string* reason = nullptr);

}  // namespace odflash
