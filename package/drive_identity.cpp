#include "package/drive_identity.h"

#include <cstring>

#include "scsi/drive_commands.h"

namespace odflash {

const char* const DosOnlyModels[kDosOnlyModelCount] = {"K52R-T    ", "K52R-TA   "};

namespace {

// Byte-wise comparison of two texts, as the C library's strcmp does it: each
// byte taken as unsigned, so answers with bytes above 0x7F sort high.
int CompareText(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string Field(const uint8_t* response, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char*>(response + offset), size);
}

}  // namespace

std::string FieldText(const std::string& field) {
  const size_t nul = field.find('\0');
  return nul == std::string::npos ? field : field.substr(0, nul);
}

DriveInfo IdentifyDrive(CommandExecutor& executor) {
  // Zeroed before each drive, so a drive that does not answer (or answers
  // short) leaves zeros, and its fields read as empty text.
  uint8_t inquiry[kInquiryBufferSize] = {};
  uint8_t vendor_info[kVendorInfoBufferSize] = {};
  InquiryCommand(executor, inquiry, kInquiryBufferSize);
  ReadVendorInfoCommand(executor, vendor_info, kVendorInfoBufferSize);

  DriveInfo drive;
  drive.strProduct = Field(inquiry, kProductOffset, kProductSize);
  drive.strVendor = Field(inquiry, kVendorOffset, kVendorSize);
  drive.strModel = Field(vendor_info, kModelOffset, kModelSize);
  drive.strVersion = Field(vendor_info, kVersionOffset, kVersionSize);
  drive.strRevision = Field(inquiry, kRevisionOffset, kRevisionSize);
  return drive;
}

void IdentifyDrives(ScsiTransport& transport, DriveInfo* drives, int count) {
  if (drives == nullptr) return;
  for (int d = 0; d < count; ++d) {
    transport.SelectDevice(static_cast<uint8_t>(d));
    drives[d] = IdentifyDrive(transport);
  }
}

bool ImageMatchesDrive(const ImageEntry& image, const DriveInfo& drive) {
  const std::string image_model = FieldText(image.strVersion).substr(0, kModelSize);
  return CompareText(image_model, FieldText(drive.strModel)) == 0;
}

int CountMatchingImages(const DriveInfo& drive, const ImageEntry* images, int image_count) {
  if (images == nullptr) return 0;
  int matches = 0;
  for (int i = 0; i < image_count; ++i) {
    if (ImageMatchesDrive(images[i], drive)) ++matches;
  }
  return matches;
}

int CountAllMatches(const DriveInfo* drives, int drive_count, const ImageEntry* images,
                    int image_count) {
  if (drives == nullptr) return 0;
  int matches = 0;
  for (int d = 0; d < drive_count; ++d) {
    matches += CountMatchingImages(drives[d], images, image_count);
  }
  return matches;
}

bool CheckDosOnlyModel(const DriveInfo& drive, MessageBoxPort& message_box) {
  for (const char* model : DosOnlyModels) {
    // The whole 10 bytes must be equal: a model padded with NULs instead of
    // spaces is another model.
    const bool same_model = drive.strModel == std::string(model, kModelSize);
    if (same_model && CompareText(kDosOnlyVersionThreshold, FieldText(drive.strVersion)) > 0) {
      message_box.ShowMessageBox(kDosOnlyRefusal, kMbOk);
      return false;
    }
  }
  return true;
}

}  // namespace odflash
