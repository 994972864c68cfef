// The package reader on any file: the whole check as the updaters make it,
// then every image the table names read back, descrambled.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/memory_file.h"
#include "package/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace odflash;
  MemoryFile file(data, size);
  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  SignatureReport signature;
  std::string reason;
  const PackageCheck check = VerifyPackage(file, &entries, &reason, &places, &signature);
  if (check == PackageCheck::kSound) {
    if (entries.size() > static_cast<size_t>(kMaxImages) || places.size() != entries.size()) {
      __builtin_trap();
    }
    std::vector<uint8_t> plain;
    for (const ImageEntry& entry : entries) {
      // The table never names bytes outside the package.
      if (uint64_t{entry.dwOffset} + entry.dwSize > signature.extent.length) __builtin_trap();
      if (!ReadImage(file, entry, &plain)) __builtin_trap();
    }
  }
  // The walk on its own, as the updater runs it after the checksum.
  const int count = CountImages(file);
  if (count >= 0) {
    ImageEntry table[kMaxImages];
    LoadImageTable(file, table, count);
  }
  return 0;
}
