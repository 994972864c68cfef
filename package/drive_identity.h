// Who each drive is, and which images of the package belong to it.
//
// A drive is asked two questions: the standard INQUIRY and the vendor
// information command. From the answers five fixed-length fields are kept,
// byte for byte. An image belongs to a drive when the first 10 characters of
// its version text equal the drive's model name. Two old models must be
// updated from DOS below version "115K"; CheckDosOnlyModel refuses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package_format.h"
#include "platform/message_box_port.h"
#include "scsi/scsi_transport.h"

namespace odflash {

// Response buffers of the identification.
constexpr uint32_t kInquiryBufferSize = 56;
constexpr uint32_t kVendorInfoBufferSize = 16;

// Where each field sits in its response, and how many bytes it has.
constexpr size_t kProductOffset = 16;  // INQUIRY
constexpr size_t kProductSize = 16;
constexpr size_t kVendorOffset = 8;  // INQUIRY
constexpr size_t kVendorSize = 8;
constexpr size_t kRevisionOffset = 32;  // INQUIRY
constexpr size_t kRevisionSize = 4;
constexpr size_t kModelOffset = 2;  // vendor information block
constexpr size_t kModelSize = 10;
constexpr size_t kVersionOffset = 12;  // vendor information block
constexpr size_t kVersionSize = 4;

static_assert(kProductOffset + kProductSize <= kInquiryBufferSize, "product inside INQUIRY data");
static_assert(kRevisionOffset + kRevisionSize <= kInquiryBufferSize, "revision inside INQUIRY data");
static_assert(kVersionOffset + kVersionSize <= kVendorInfoBufferSize, "version inside vendor block");

// One drive. Each field holds exactly the bytes the drive sent (trailing
// spaces and NUL bytes included); FieldText gives what is shown or compared.
struct DriveInfo {
  std::string strProduct;   // 16 bytes, INQUIRY product identification
  std::string strVendor;    // 8 bytes, INQUIRY vendor identification
  std::string strModel;     // 10 bytes, vendor block model name (space-padded)
  std::string strVersion;   // 4 bytes, vendor block firmware version
  std::string strRevision;  // 4 bytes, INQUIRY product revision level
};

// The text of a field: its bytes up to the first NUL (all of them when there
// is none). A field of zeros reads as empty text.
std::string FieldText(const std::string& field);

// Asks the drive that `executor` addresses who it is: INQUIRY and the vendor
// information block into zeroed buffers, results not examined, the five
// fields copied. The one-drive step of IdentifyDrives, for back ends that
// address one open drive instead of a selection.
DriveInfo IdentifyDrive(CommandExecutor& executor);

// Asks every drive 0..count-1 who it is and fills drives[0..count-1]. The
// command results are not examined: whatever arrived in the zeroed response
// buffers is copied, zeros where nothing arrived. The last drive stays
// selected.
void IdentifyDrives(ScsiTransport& transport, DriveInfo* drives, int count);

// The matching rule: the first 10 characters of the image's version text (all
// of it when shorter) equal the drive's model name, as text, case-sensitive.
bool ImageMatchesDrive(const ImageEntry& image, const DriveInfo& drive);

// Number of images[0..image_count-1] that match `drive`.
int CountMatchingImages(const DriveInfo& drive, const ImageEntry* images, int image_count);

// Sum of CountMatchingImages over every drive; an image that matches two
// drives counts twice.
int CountAllMatches(const DriveInfo* drives, int drive_count, const ImageEntry* images,
                    int image_count);

// The models that must be updated from DOS below kDosOnlyVersionThreshold,
// each exactly 10 characters, space-padded.
constexpr int kDosOnlyModelCount = 2;
extern const char* const DosOnlyModels[kDosOnlyModelCount];
constexpr char kDosOnlyVersionThreshold[] = "115K";
constexpr char kDosOnlyRefusal[] = "This drive must be updated in DOS !!";

// False, after showing kDosOnlyRefusal in a plain OK box, when the drive is a
// DOS-only model (all 10 bytes of its model equal to an entry) whose version
// sorts below "115K" byte-wise; true otherwise.
bool CheckDosOnlyModel(const DriveInfo& drive, MessageBoxPort& message_box);

}  // namespace odflash
