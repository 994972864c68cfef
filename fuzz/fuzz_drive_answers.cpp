// A drive that answers INQUIRY and the vendor query with anything: the
// identification of one drive on the SG_IO back end, then the matching
// and DOS-model rules on what it said.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_sg_io_answers.h"
#include "package/drive_identity.h"
#include "scsi/sg_io_transport_linux.h"
#include "sim/fakes/fake_kernel.h"

namespace {

class SilentMessageBox : public odflash::MessageBoxPort {
 public:
  int ShowMessageBox(const std::string&, unsigned) override { return 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace odflash;
  fuzz::FuzzBytes input(data, size);
  fuzz::FuzzSgIo system(input);
  sim::FakeKernel kernel;
  SgIoTransport transport(system, kernel);
  std::string message;
  if (transport.Open("/dev/sg0", true, &message) != SgOpenResult::kOpened) return 0;
  const DriveInfo drive = IdentifyDrive(transport);
  if (drive.strProduct.size() != kProductSize || drive.strVendor.size() != kVendorSize ||
      drive.strModel.size() != kModelSize || drive.strVersion.size() != kVersionSize ||
      drive.strRevision.size() != kRevisionSize) {
    __builtin_trap();
  }
  ImageEntry images[2];
  images[0].strVersion = FieldText(drive.strModel) + "1.2B";
  images[1].strVersion = "K52R-T    115K";
  CountMatchingImages(drive, images, 2);
  SilentMessageBox box;
  CheckDosOnlyModel(drive, box);
  return 0;
}
