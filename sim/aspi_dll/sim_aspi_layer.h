// The simulated ASPI layer: the two entry points of WNASPI32.DLL over the
// virtual drives of a description file. It answers the host adapter inquiry
// and the device type query from the description, runs execute requests on
// the drive at their address, either before SendASPI32Command returns or
// later from a worker, keeps hung requests pending until they are aborted,
// traces every request and keeps each drive's programmed firmware in its
// state file, so that the next process finds the drive updated.
//
// Everything here is portable; sim/aspi_dll/*_win32.cpp only maps the
// platform seam to Win32 and exports the entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scsi/request_block.h"
#include "sim/aspi_dll/layer_paths.h"
#include "sim/aspi_dll/simulated_drives.h"
#include "sim/aspi_dll/trace_line.h"
#include "sim/aspi_dll/trace_sink.h"
#include "sim/drive_description.h"
#include "sim/virtual_drive.h"

namespace odflash::sim {

// Status values of an ASPI layer that the program itself never names.
constexpr uint8_t kSsInvalidCmd = 0x80;
constexpr uint8_t kSsInvalidHa = 0x81;
constexpr uint8_t kSsNoDevice = 0x82;

// What the adapter inquiry reports as the layer's name and the adapter's own
// SCSI id.
constexpr char kLayerManagerId[] = "ODFLASH SIM ASPI";
constexpr uint8_t kAdapterScsiId = 7;

// What the layer needs from the system around it.
class LayerPlatform {
 public:
  virtual ~LayerPlatform() = default;
  // One lock around the layer's state, taken by the calling threads and by
  // the worker. Never held while a latency pause runs.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // A real pause: the drive's per-command latency.
  virtual void SleepMicroseconds(uint32_t microseconds) = 0;
  // SetEvent on a request's SRB_PostProc.
  virtual void SignalEvent(void* event) = 0;
  // A request was queued: the worker is to call RunQueued until it returns
  // false. False when no worker can run; the layer then completes the queue
  // on the calling thread.
  virtual bool WakeWorker() = 0;
};

// Holds the platform's lock for one scope.
class LayerLock {
 public:
  explicit LayerLock(LayerPlatform& platform) : platform_(platform) { platform_.Lock(); }
  ~LayerLock() { platform_.Unlock(); }
  LayerLock(const LayerLock&) = delete;
  LayerLock& operator=(const LayerLock&) = delete;

 private:
  LayerPlatform& platform_;
};

class SimAspiLayer {
 public:
  SimAspiLayer(LayerPlatform& platform, TraceSink& trace);
  SimAspiLayer(const SimAspiLayer&) = delete;
  SimAspiLayer& operator=(const SimAspiLayer&) = delete;

  // Reads the description file and each drive's state file. False, with the
  // reason in the trace, when the description is missing or bad: the layer
  // then reports no adapter. Called once, before any request.
  bool Configure(const LayerPaths& paths);
  // The same with a description already read.
  void Configure(const DriveDescription& description, const LayerPaths& paths);

  // Status in bits 8-15, adapter count in bits 0-7.
  uint32_t GetASPI32SupportInfo();
  // Takes any of the request layouts; returns the request's status (pending
  // for a request that completes later or hangs).
  uint32_t SendASPI32Command(void* request);

  // The worker's step: runs the oldest queued request (after its drive's
  // latency) and completes it. False when nothing was queued, or when
  // another thread is running a request.
  bool RunQueued();

  // --- Observations for tests ----------------------------------------------
  bool configured() const { return configured_; }
  size_t drive_count() const { return drives_.count(); }
  const VirtualDrive& drive(size_t index) const { return drives_.drive(index); }
  const std::string& state_path(size_t index) const { return drives_.state_path(index); }
  size_t queued_count() const { return queue_.size(); }
  size_t hung_count() const { return hung_.size(); }

 private:
  struct Queued {
    SRB_ExecSCSICmd* srb;
    size_t drive;
  };

  uint8_t AdapterCount() const;
  // The index of the drive line at this address, or -1.
  int FindDrive(uint8_t adapter, uint8_t target, uint8_t lun) const;

  uint32_t HaInquiry(SRB_HAInquiry& srb);
  uint32_t GetDeviceType(SRB_GDEVBlock& srb);
  uint32_t Execute(SRB_ExecSCSICmd& srb);
  uint32_t Abort(SRB_Abort& srb);

  // Runs the request on its drive and completes it, or files it as hung.
  // Called with the lock held.
  uint8_t RunOnDrive(SRB_ExecSCSICmd& srb, size_t drive, const char* completion);
  // Stores the final status last and then signals the request's event: once
  // the status is stored the request belongs to its caller again.
  void Finish(SRB_ExecSCSICmd& srb, uint8_t status);
  TraceRequest ExecTrace(const SRB_ExecSCSICmd& srb) const;

  LayerPlatform& platform_;
  TraceSink& trace_;
  bool configured_ = false;
  DriveDescription description_;
  SimulatedDrives drives_;

  std::deque<Queued> queue_;
  SRB_ExecSCSICmd* running_ = nullptr;  // taken by the worker, in its latency pause
  bool running_aborted_ = false;
  std::vector<SRB_ExecSCSICmd*> hung_;
};

}  // namespace odflash::sim
