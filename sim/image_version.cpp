// Where an image keeps its version record. The drive reads the record from
// the image it has programmed, the same way the package reader finds it in a
// packaged image (there descrambled; the drive only ever holds plain bytes).
#include <cstring>

#include "sim/virtual_drive.h"

namespace odflash::sim {
namespace {

constexpr size_t kVendorTagOffset = 0xFFD0;
constexpr size_t kTaggedRecordOffset = 0xFFE0;
constexpr size_t kPlainRecordOffset = 80;
constexpr char kVendorTag[] = "Divevura";

// Bytes at [offset, offset + count) of the image; what lies beyond its end
// reads as zero.
void CopyOut(const std::vector<uint8_t>& image, size_t offset, uint8_t* out, size_t count) {
  std::memset(out, 0, count);
  if (offset >= image.size()) return;
  const size_t available = image.size() - offset;
  std::memcpy(out, image.data() + offset, count < available ? count : available);
}

}  // namespace

std::array<uint8_t, 16> VersionRecordOfImage(const std::vector<uint8_t>& image) {
  // The tag is compared as text: up to its first NUL, all 8 characters.
  char tag[9] = {};
  CopyOut(image, kVendorTagOffset, reinterpret_cast<uint8_t*>(tag), 8);
  const bool tagged = std::strcmp(tag, kVendorTag) == 0;

  std::array<uint8_t, 16> record{};
  CopyOut(image, tagged ? kTaggedRecordOffset : kPlainRecordOffset, record.data(), record.size());
  return record;
}

std::string VersionTextOfImage(const std::vector<uint8_t>& image) {
  const std::array<uint8_t, 16> record = VersionRecordOfImage(image);
  std::string text;
  for (size_t i = 2; i < record.size() && record[i] != 0; ++i) text.push_back(static_cast<char>(record[i]));
  return text;
}

}  // namespace odflash::sim
