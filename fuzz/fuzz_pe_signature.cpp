// The executable headers and the certificate table of any file: the
// signature layout, where the package ends, its word sum, and the signed
// digest check on whatever the table holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/memory_file.h"
#include "package/package_extent.h"
#include "package/pe_signature.h"
#include "package/signature_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace odflash;
  MemoryFile file(data, size);
  PeSignatureLayout layout;
  std::string reason;
  const SignatureState state = ReadPeSignatureLayout(file, &layout, &reason);
  if (state == SignatureState::kSigned) {
    // A signed layout lies inside the file, in this order.
    if (uint64_t{layout.table_offset} + layout.table_size != size ||
        layout.checksum_offset + 4 > layout.security_entry_offset ||
        layout.security_entry_offset + 8 > layout.table_offset ||
        layout.signed_data_offset < layout.table_offset ||
        uint64_t{layout.signed_data_offset} + layout.signed_data_size > size) {
      __builtin_trap();
    }
    std::string detail;
    CheckSignatureDigest(data, size, layout, &detail);
  }
  PackageExtent extent;
  if (FindPackageExtent(file, &extent, &reason)) {
    if (extent.length > size) __builtin_trap();
    PackageWordSum(data, size, extent);
  }
  return 0;
}
