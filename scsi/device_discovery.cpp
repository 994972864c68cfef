// Finding the CD-ROM devices through either back end. Discovery shows no
// message: every failure ends in a smaller count or in 0.
#include <cstring>
#include <string>

#include "scsi/scsi_transport.h"

namespace odflash {

namespace {

constexpr int kAspiTargetsScanned = 7;  // targets 0..6; 7 is the host adapter

uint8_t SupportStatus(uint32_t support_info) { return static_cast<uint8_t>(support_info >> 8); }
uint8_t AdapterCount(uint32_t support_info) { return static_cast<uint8_t>(support_info); }

}  // namespace

int ScsiTransport::FindAspiDevices() {
  device_count_ = 0;
  if (!aspi_loaded_) {
    // A layer without both entry points counts as not installed (see
    // AspiLibrary::Load).
    if (!aspi_.Load()) return 0;
    aspi_loaded_ = true;
  }

  const uint32_t support_info = aspi_.GetASPI32SupportInfo();
  if (SupportStatus(support_info) != kSsComp) return 0;
  const uint8_t adapters = AdapterCount(support_info);
  if (adapters == 0) return 0;

  for (uint8_t adapter = 0; adapter < adapters; ++adapter) {
    SRB_HAInquiry inquiry;
    std::memset(&inquiry, 0, sizeof inquiry);
    inquiry.SRB_Cmd = kScHaInquiry;
    inquiry.SRB_HaId = adapter;
    if (aspi_.SendASPI32Command(&inquiry) != kSsComp) continue;

    for (uint8_t target = 0; target < kAspiTargetsScanned; ++target) {
      SRB_GDEVBlock query;
      std::memset(&query, 0, sizeof query);
      query.SRB_Cmd = kScGetDevType;
      query.SRB_HaId = adapter;
      query.SRB_Target = target;  // SRB_Lun stays 0: only logical unit 0 is examined
      if (aspi_.SendASPI32Command(&query) != kSsComp) continue;
      if (query.SRB_DeviceType != kDtypeCdrom) continue;
      // A fifth CD-ROM is ignored, but the scan still runs to its end.
      if (device_count_ >= kMaxDevices) continue;
      DeviceRecord& entry = devices_[device_count_];
      entry = DeviceRecord{};
      entry.host_adapter = adapter;
      entry.target = target;
      ++device_count_;
    }
  }
  return device_count_;
}

int ScsiTransport::FindPassThroughDevices() {
  const bool have_set = pass_through_port_.OpenInterfaceSet();
  interface_count_ = 0;
  if (!have_set) return 0;

  // Interfaces after the fourth are neither opened nor counted.
  while (interface_count_ < static_cast<uint32_t>(kMaxDevices) &&
         pass_through_port_.EnumInterface(interface_count_)) {
    ++interface_count_;
  }
  if (interface_count_ == 0) {
    pass_through_port_.CloseInterfaceSet();
    return 0;
  }

  for (uint32_t i = 0; i < interface_count_; ++i) {
    // Counted whether or not it opens; without a handle, commands sent to
    // it fail in the transport.
    devices_[i] = DeviceRecord{};
    std::string path;
    if (!pass_through_port_.GetInterfacePath(i, &path)) continue;
    const OsHandle handle = pass_through_port_.OpenDevice(path);
    if (handle == nullptr) continue;
    devices_[i].handle = handle;  // path id, LUN and target stay 0
  }
  pass_through_port_.CloseInterfaceSet();
  return static_cast<int>(interface_count_);
}

}  // namespace odflash
