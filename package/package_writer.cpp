/*
 * Builds a packaged updater from an unsigned stub and plain images, then reads the result back to
 * prove it. BuildPackage first asks ReadPeSignatureLayout whether the stub is signed, checks each
 * image with CheckImageForPackage, and adds up the final length in 64 bits before writing
 * anything. It then lays out the stub padded to a word, the terminator, each scrambled image with
 * its size word, and an adjustment word. ReaderFindsWhatWasGiven runs VerifyPackage over the bytes
 * and compares each entry's record place and version with what CheckImageForPackage predicted.
 */
#include "package/package_writer.h"

#include "package/memory_file.h"
#include "package/package_chain.h"
#include "package/package_reader.h"
#include "package/pe_signature.h"

namespace odflash {

namespace {

// A null `error` is allowed: the message is then dropped and only the false result reports the
// refusal.
void SetError(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

// Size words, the terminator and the adjustment word are all stored as four little-endian bytes.
void AppendWord(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[kWordSize];
  StoreWordLE(bytes, value);
  out->insert(out->end(), bytes, bytes + kWordSize);
}

const char* PlaceName(VersionRecordPlace place) {
  return place == VersionRecordPlace::kBehindVendorTag ? "0xFFE0 (behind the vendor tag)"
                                                       : "80";
}

// Reads the finished package back as the program will and compares.
bool ReaderFindsWhatWasGiven(const std::vector<uint8_t>& package,
                             const std::vector<VersionRecordPlace>& given_places,
                             const std::vector<std::string>& given_versions,
                             std::string* error) {
  // The bytes are wrapped in a MemoryFile so the same VerifyPackage that checks a file on disk
  // judges them.
  MemoryFile file(package.data(), package.size());
  std::vector<ImageEntry> entries;
  std::vector<VersionRecordPlace> places;
  std::string reason;
  const PackageCheck check = VerifyPackage(file, &entries, &reason, &places);
  if (check != PackageCheck::kSound) {
    SetError(error, "the built package does not read back: " + reason);
    return false;
  }
  const size_t n = given_versions.size();
  if (entries.size() != n) {
    SetError(error, FormatText("the built package reads back with %lu images instead of %lu",
                               static_cast<unsigned long>(entries.size()),
                               static_cast<unsigned long>(n)));
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    // With n = 3, given image 1 (i = 0) is compared with entry 2 and given image 3 with entry 0,
    // because the reader walks back from the end of the file.
    const size_t entry = n - 1 - i;  // image i+1 of the file is entry n-1-i
    // Both the place and the text must match: a reader that found the record somewhere else would
    // report a different version even with a sound chain.
    if (places[entry] != given_places[i] || entries[entry].strVersion != given_versions[i]) {
      SetError(error,
               FormatText("image %lu: the program would read version \"%s\" at %s instead of "
                          "\"%s\" at %s",
                          static_cast<unsigned long>(i + 1), entries[entry].strVersion.c_str(), PlaceName(places[entry]),
                          given_versions[i].c_str(), PlaceName(given_places[i])));
      return false;
    }
  }
  return true;
}

}  // namespace

bool CheckImageForPackage(const std::vector<uint8_t>& plain, VersionRecordPlace* place,
                          std::string* version, std::string* error) {
  const size_t size = plain.size();
  if (size == 0) {
    SetError(error, "the image is empty");
    return false;
  }
  if (size % kWordSize != 0) {
    SetError(error, FormatText("the image length %lu is not a multiple of 4",
                               static_cast<unsigned long>(size)));
    return false;
  }
  // The reader probes 0xFFD0 in images that reach that far; an image that
  // carries the tag must also hold the record behind it.
  const bool tag_in_image = size >= kVendorTagOffset + kVendorTagSize &&
                            IsVendorTag(plain.data() + kVendorTagOffset);
  // An image of 0xFFE8 bytes that carries the tag is refused here, because its record at 0xFFE0
  // would run past its end.
  if (tag_in_image && size < kMinTaggedImageSize) {
    SetError(error, FormatText("the image carries the vendor tag but is only %lu bytes long; the "
                               "record at 0xFFE0 needs at least %u",
                               static_cast<unsigned long>(size), kMinTaggedImageSize));
    return false;
  }
  // An untagged image only needs to hold the record at 80, even when it is long enough to reach
  // 0xFFD0.
  if (!tag_in_image && size < kMinPlainImageSize) {
    SetError(error, FormatText("the image is only %lu bytes long; its version record at 80 needs "
                               "at least %u",
                               static_cast<unsigned long>(size), kMinPlainImageSize));
    return false;
  }
  const uint32_t record_offset = tag_in_image ? kTaggedVersionRecordOffset
                                              : kPlainVersionRecordOffset;
  const std::string text = VersionTextOfRecord(plain.data() + record_offset);
  if (text.empty()) {
    SetError(error, FormatText("the version text of the record at %s is empty",
                               tag_in_image ? "0xFFE0" : "80"));
    return false;
  }
  // The place and the text are what ReaderFindsWhatWasGiven later compares against the finished
  // package.
  if (place != nullptr) {
    *place = tag_in_image ? VersionRecordPlace::kBehindVendorTag : VersionRecordPlace::kAtOffset80;
  }
  if (version != nullptr) *version = text;
  return true;
}

bool BuildPackage(const std::vector<uint8_t>& stub,
                  const std::vector<std::vector<uint8_t>>& images_in_order,
                  std::vector<uint8_t>* out, std::string* error) {
  // Cleared first, so every refusal before the read-back leaves *out empty.
  out->clear();
  if (images_in_order.size() > static_cast<size_t>(kMaxImages)) {
    SetError(error, FormatText("%lu images: a package holds at most %d",
                               static_cast<unsigned long>(images_in_order.size()), kMaxImages));
    return false;
  }
  // Signing the stub before packing would be lost: the signature covers
  // the stub alone and the images would follow its certificate table.
  PeSignatureLayout stub_layout;
  std::string stub_reason;
  MemoryFile stub_file(stub.data(), stub.size());
  switch (ReadPeSignatureLayout(stub_file, &stub_layout, &stub_reason)) {
    case SignatureState::kUnsigned:
      break;
    case SignatureState::kSigned:
      SetError(error, "the stub is already signed: its signature would be lost; create the "
                      "package from the unsigned stub, then sign the packaged updater");
      return false;
    case SignatureState::kDamaged:
      SetError(error, "the stub's security directory is damaged: " + stub_reason);
      return false;
  }
  std::vector<VersionRecordPlace> places(images_in_order.size());
  std::vector<std::string> versions(images_in_order.size());
  // A stub of 1025 bytes pads to 1028, so the terminator and every following word start on a
  // multiple of 4.
  const uint64_t padded_stub = (uint64_t{stub.size()} + kWordSize - 1) / kWordSize * kWordSize;
  // The total is kept in 64 bits so that many large images cannot wrap it before the 32-bit limit
  // is tested.
  uint64_t total = padded_stub + kWordSize + kWordSize;  // terminator, adjustment word
  for (size_t i = 0; i < images_in_order.size(); ++i) {
    std::string why;
    if (!CheckImageForPackage(images_in_order[i], &places[i], &versions[i], &why)) {
      SetError(error, FormatText("image %lu: ", static_cast<unsigned long>(i + 1)) + why);
      return false;
    }
    // Each image adds its own bytes and its size word.
    total += images_in_order[i].size() + kWordSize;
  }
  if (total > 0xFFFFFFFFu) {
    SetError(error, "the package would be longer than 32-bit positions can address");
    return false;
  }

  // Reserving the whole length lets the inserts below fill the buffer without growing it; the
  // total fits 32 bits here.
  out->reserve(static_cast<size_t>(total));
  out->assign(stub.begin(), stub.end());
  out->resize(static_cast<size_t>(padded_stub), 0);
  // Signing rewrites the CheckSum field, and a signed file's word sum counts
  // it as 0: written as 0 here, it is the same before and after signing.
  // Windows does not check the CheckSum of a program.
  if (stub_layout.has_security_entry) StoreWordLE(out->data() + stub_layout.checksum_offset, 0);
  // The terminator lies directly behind the padded stub: it is where the reader's backward walk
  // stops.
  AppendWord(out, kPackageTerminator);
  for (const std::vector<uint8_t>& image : images_in_order) {
    // The start is taken before the insert, so only this image's bytes are scrambled.
    const size_t start = out->size();
    out->insert(out->end(), image.begin(), image.end());
    DescrambleWords(out->data() + start, image.size());  // scrambling is the same XOR
    // The size word records the image's length; since every image is a whole number of words, the
    // next image also starts on a word.
    AppendWord(out, static_cast<uint32_t>(image.size()));
  }
  // Everything before is whole words, so adding the negated sum balances the file: a sum of
  // 0x00000005 gives 0xFFFFFFFB, and the two add to 0 modulo 2^32.
  AppendWord(out, 0u - WordSum(out->data(), out->size()));

  // The read-back covers cases the image checks cannot see, such as bytes behind a short image
  // that happen to spell the vendor tag.
  if (!ReaderFindsWhatWasGiven(*out, places, versions, error)) {
    out->clear();
    return false;
  }
  return true;
}

}  // namespace odflash
