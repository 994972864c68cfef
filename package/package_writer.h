// Building a packaged updater: the stub (the updater's executable) with the
// images appended as the reader expects them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/package_format.h"

namespace odflash {

// Checks one plain (descrambled) image for a package: not empty, a whole
// number of words, its version record inside itself (at 0xFFE0 behind the
// vendor tag at 0xFFD0, which needs at least 0xFFF0 bytes, or else at 80,
// which needs at least 96) and a version text that is not empty. On success
// *place and *version say what the reader will find (optional).
bool CheckImageForPackage(const std::vector<uint8_t>& plain, VersionRecordPlace* place,
                          std::string* version, std::string* error);

// Builds the packaged updater in *out: the stub padded with zeros to a
// multiple of 4 (an executable stub with its CheckSum field written as 0, so
// that signing the result leaves the word sum balanced), the terminator, each image scrambled followed by its size
// word, and the adjustment word that makes the word sum of the file 0.
// `images_in_order` are plain images in file order: the first given is image
// 1 (the reader's entry n-1), the last given is the reader's entry 0.
// Refuses (false, *error, *out emptied) a stub that is already signed or
// whose security directory is damaged, more than kMaxImages images, any image
// that CheckImageForPackage refuses, a package longer than 32-bit positions
// can address, and a result in which the reader would not find exactly the
// given images and versions (bytes behind a short image that happen to spell
// the vendor tag).
bool BuildPackage(const std::vector<uint8_t>& stub,
                  const std::vector<std::vector<uint8_t>>& images_in_order,
                  std::vector<uint8_t>* out, std::string* error);

}  // namespace odflash
