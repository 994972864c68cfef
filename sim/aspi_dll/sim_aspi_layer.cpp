// Set-up of the simulated layer, the support-info call, the request dispatch
// and the two requests that discovery sends (adapter inquiry, device type).
#include "sim/aspi_dll/sim_aspi_layer.h"

#include <algorithm>
#include <cstring>

namespace odflash::sim {

// No drives exist until Configure runs; until then configured_ is false, AdapterCount is 0, and
// every addressed request is refused as an invalid adapter.
SimAspiLayer::SimAspiLayer(LayerPlatform& platform, TraceSink& trace)
    : platform_(platform), trace_(trace), drives_(trace) {}

bool SimAspiLayer::Configure(const LayerPaths& paths) {
  DriveDescription description;
  std::string error;
  if (!LoadDriveDescription(paths.description, &description, &error)) {
    trace_.Write("# no adapter: " + error);
    // Any earlier description stays in description_, but with configured_ false the layer still
    // reports no adapter.
    configured_ = false;
    return false;
  }
  Configure(description, paths);
  return true;
}

void SimAspiLayer::Configure(const DriveDescription& description, const LayerPaths& paths) {
  description_ = description;
  configured_ = true;
  trace_.Write("# description " + paths.description + ": " + std::to_string(description_.drives.size()) +
               " drive(s), " + std::to_string(AdapterCount()) + " adapter(s)" +
               (description_.aspi.present ? "" : ", aspi present=no: no adapter"));
  // The layer performs each drive's latency itself, outside its lock.
  drives_.Build(description_, paths, true);
}

uint8_t SimAspiLayer::AdapterCount() const {
  if (!configured_ || !description_.aspi.present) return 0;
  // Clamped because the count travels in one byte, both in the support info's low bits and in
  // HA_Count.
  return static_cast<uint8_t>(std::min(AspiAdapterCount(description_), 255));
}

int SimAspiLayer::FindDrive(uint8_t adapter, uint8_t target, uint8_t lun) const {
  for (size_t i = 0; i < description_.drives.size(); ++i) {
    const DriveSetup& d = description_.drives[i];
    // The first matching line wins, so a later line with the same address is never reached.
    if (d.adapter == adapter && d.target == target && d.lun == lun) return static_cast<int>(i);
  }
  return -1;
}

uint32_t SimAspiLayer::GetASPI32SupportInfo() {
  LayerLock lock(platform_);
  const uint8_t adapters = AdapterCount();
  // Without a usable description, or with the layer described as absent,
  // the layer answers as one that found no host adapter.
  const bool usable = configured_ && description_.aspi.present;
  // The described status is passed on as given, even with adapters counted: status 0x01 with 2
  // adapters returns 0x0102.
  const uint8_t status = usable ? description_.aspi.status : kSsNoAdapters;
  trace_.Write("GetASPI32SupportInfo status=0x" + HexBytes(&status, 1) + " adapters=" + std::to_string(adapters));
  return static_cast<uint32_t>(status) << 8 | adapters;
}

uint32_t SimAspiLayer::SendASPI32Command(void* request) {
  // A null request gets an error without any memory being touched.
  if (request == nullptr) return kSsErr;
  // Every layout starts with the same header: command in byte 0, status in byte 1, adapter in byte
  // 2, flags in byte 3.
  const uint8_t cmd = *static_cast<uint8_t*>(request);
  switch (cmd) {
    case kScHaInquiry:
      return HaInquiry(*static_cast<SRB_HAInquiry*>(request));
    case kScGetDevType:
      return GetDeviceType(*static_cast<SRB_GDEVBlock*>(request));
    case kScExecScsiCmd:
      return Execute(*static_cast<SRB_ExecSCSICmd*>(request));
    case kScAbortSrb:
      return Abort(*static_cast<SRB_Abort*>(request));
    default: {
      // Only the common header is known to be there.
      LayerLock lock(platform_);
      uint8_t* header = static_cast<uint8_t*>(request);
      header[1] = kSsInvalidCmd;
      TraceRequest trace;
      trace.cmd = cmd;
      trace.ha = header[2];
      trace.flags = header[3];
      trace.status = kSsInvalidCmd;
      trace_.Write(FormatTraceLine(trace));
      return kSsInvalidCmd;
    }
  }
}

uint32_t SimAspiLayer::HaInquiry(SRB_HAInquiry& srb) {
  LayerLock lock(platform_);
  const uint8_t adapters = AdapterCount();
  const AdapterSetup* setup = FindAdapter(description_, srb.SRB_HaId);
  uint8_t status = kSsComp;
  // The count is checked first: an id at or past the count is invalid even when an adapter line
  // names it. A counted adapter with no line of its own still answers, with an all-zero
  // identifier.
  if (srb.SRB_HaId >= adapters) {
    status = kSsInvalidHa;
  } else if (setup != nullptr && !setup->inquiry_ok) {
    status = kSsErr;
  } else {
    srb.HA_Count = adapters;
    srb.HA_SCSI_ID = kAdapterScsiId;
    std::memcpy(srb.HA_ManagerId, kLayerManagerId, sizeof srb.HA_ManagerId);
    std::memset(srb.HA_Identifier, 0, sizeof srb.HA_Identifier);
    if (setup != nullptr) {
      // The name is cut to the field's size and gets no terminator when it fills the field.
      std::memcpy(srb.HA_Identifier, setup->name.data(), std::min(setup->name.size(), sizeof srb.HA_Identifier));
    }
    std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
  }
  srb.SRB_Status = status;

  TraceRequest trace;
  trace.cmd = kScHaInquiry;
  trace.ha = srb.SRB_HaId;
  trace.flags = srb.SRB_Flags;
  trace.status = status;
  trace.extra = " adapters=" + std::to_string(adapters);
  trace_.Write(FormatTraceLine(trace));
  return status;
}

uint32_t SimAspiLayer::GetDeviceType(SRB_GDEVBlock& srb) {
  LayerLock lock(platform_);
  uint8_t status = kSsComp;
  const int index = FindDrive(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  // The adapter check comes before the drive lookup, so an unknown adapter gives invalid-ha rather
  // than no-device.
  if (srb.SRB_HaId >= AdapterCount()) {
    status = kSsInvalidHa;
  } else if (index < 0) {
    status = kSsNoDevice;
  } else {
    srb.SRB_DeviceType = drives_.drive(static_cast<size_t>(index)).identity().device_type;
  }
  srb.SRB_Status = status;

  TraceRequest trace;
  trace.cmd = kScGetDevType;
  trace.ha = srb.SRB_HaId;
  trace.target = srb.SRB_Target;
  trace.lun = srb.SRB_Lun;
  trace.flags = srb.SRB_Flags;
  trace.status = status;
  // The type is traced only on success, because SRB_DeviceType is written only then.
  if (status == kSsComp) trace.extra = " type=" + std::to_string(srb.SRB_DeviceType);
  trace_.Write(FormatTraceLine(trace));
  return status;
}

}  // namespace odflash::sim
