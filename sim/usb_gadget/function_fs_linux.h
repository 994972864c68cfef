// A USB function on FunctionFS: the mass-storage interface (class 8, SCSI
// transparent command set, bulk-only) with one bulk IN and one bulk OUT
// endpoint, its class requests on endpoint 0 (Get Max LUN, Bulk-Only Mass
// Storage Reset), and the bulk-only loop answered by a BulkOnlyDevice.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "sim/usb_gadget/bulk_only_transport.h"

namespace odflash::sim {

// An open file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class FunctionFsDrive {
 public:
  // Called after each command has been answered (its status sent), on the
  // thread that serves the bulk endpoints.
  using CommandHook = std::function<void(const CommandBlockWrapper&, const BotAnswer&)>;

  // `mount` is where the function's FunctionFS instance is mounted.
  FunctionFsDrive(std::string mount, BulkOnlyDevice& device, CommandHook after_command);
  FunctionFsDrive(const FunctionFsDrive&) = delete;
  FunctionFsDrive& operator=(const FunctionFsDrive&) = delete;

  // Writes the descriptors and strings and opens the endpoints: from then on
  // the gadget may be bound to a controller. False with *error.
  bool Start(std::string* error);

  // Serves until the process ends: endpoint 0 on a thread of its own, the
  // bulk endpoints on the calling thread. While the gadget is off the bus
  // the endpoint reads wait for it to come back.
  void Serve();

 private:
  void ServeControl();
  // One command: false when an endpoint failed (the gadget left the bus or
  // the host reset the transport); the next wrapper starts afresh.
  bool ServeOneCommand();

  std::string mount_;
  BulkOnlyDevice& device_;
  CommandHook after_command_;
  UniqueFd ep0_;
  UniqueFd in_;
  UniqueFd out_;
};

}  // namespace odflash::sim
