/*
 * Lists the optical drives and asks each one who it is. Each drive is opened with false as the
 * second argument (the update opens with true), identified and closed again. A drive that cannot
 * be opened is still listed, with the open's message and a flag for a permission or busy refusal.
 * Labels and name matching work from the same device entries.
 */
#include "cli/drive_survey.h"

namespace odflash::cli {

std::vector<SurveyedDrive> SurveyDrives(SgIoTransport& transport) {
  std::vector<SurveyedDrive> drives;
  for (const SgDeviceEntry& entry : transport.FindOpticalDrives()) {
    SurveyedDrive drive;
    drive.entry = entry;
    std::string message;
    const SgOpenResult opened = transport.Open(entry.generic_path, false, &message);
    if (opened != SgOpenResult::kOpened) {
      drive.error = message;
      drive.permission = opened == SgOpenResult::kPermission;
      drive.busy = opened == SgOpenResult::kBusy;
      drives.push_back(drive);
      continue;
    }
    // Clears the previous drive's failure, so a refusal read below belongs to this drive's two
    // questions alone.
    transport.ClearLastFailure();
    drive.info = IdentifyDrive(transport);
    drive.identified = true;
    const SgAttemptReport& failure = transport.last_failure();
    // Only a permission refusal is recorded. Other failed questions still count as identified,
    // with the unanswered fields left as they came back.
    if (failure.outcome == SgOutcome::kPermission) {
      drive.permission = true;
      drive.error = failure.text;
    }
    transport.Close();
    drives.push_back(drive);
  }
  return drives;
}

std::string DeviceLabel(const SgDeviceEntry& entry) {
  if (entry.block_path.empty()) return entry.generic_path;
  return entry.generic_path + " (" + entry.block_path + ")";
}

bool NamesDevice(const SgDeviceEntry& entry, const std::string& name) {
  // The emptiness test keeps an empty name from matching a drive that has no block device.
  return name == entry.generic_path || (!entry.block_path.empty() && name == entry.block_path);
}

}  // namespace odflash::cli
