// The device layer's object: back-end choice, selection, and the pieces of
// sense handling both retry loops share. Discovery is in device_discovery.cpp,
// the two back ends in aspi_execution.cpp and pass_through_execution.cpp.
#include "scsi/scsi_transport.h"

#include "scsi/sense_messages.h"

namespace odflash {

ScsiTransport::ScsiTransport(Kernel& kernel, AspiLibrary& aspi, PassThroughPort& pass_through,
                             MessageBoxPort& message_box)
    : kernel_(kernel), aspi_(aspi), pass_through_port_(pass_through), message_box_(message_box) {}

int ScsiTransport::InitScsiTransport() {
  if (kernel_.PlatformId() == kPlatformWin32Nt) {
    pass_through_ = true;
    device_count_ = static_cast<uint8_t>(FindPassThroughDevices());
    return device_count_;
  }
  pass_through_ = false;
  return FindAspiDevices();
}

int ScsiTransport::SelectDevice(uint8_t index) {
  if (pass_through_) {
    if (index >= interface_count_) return 0;
    const DeviceRecord& entry = devices_[index];
    selected_path_id_ = entry.path_id;
    selected_lun_ = entry.lun;
    selected_target_ = entry.target;
    selected_handle_ = entry.handle;
  } else {
    if (index >= device_count_) return 0;
    const DeviceRecord& entry = devices_[index];
    selected_host_adapter_ = entry.host_adapter;
    selected_target_ = entry.target;
  }
  selected_index_ = index;
  return 1;
}

void ScsiTransport::SetLastSense(uint16_t code) {
  const char* text = SenseCodeToText(code);
  last_sense_message_ = text != nullptr ? text : "";
}

// A command the ASPI layer never gave back ends the retries: the user is shown
// the last sense text, and no further attempt is made.
bool ScsiTransport::ReportHungCommand() {
  if (!command_hung_) return false;
  // Cleared before the box: a command run while the box is open must not
  // report this hang a second time.
  command_hung_ = false;
  const std::string text = last_sense_message_;
  message_box_.ShowMessageBox(text, kMbOk);
  return true;
}

}  // namespace odflash
