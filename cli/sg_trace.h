// --trace FILE: every SG_IO command of a session as one JSON line, and the
// replay back end that answers a later session from such a file, so that a
// session recorded on a real drive becomes a test fixture.
//
// Lines, one JSON object each:
//   {"op":"list","devices":[{"name":"sg1","generic":"/dev/sg1","block":"/dev/sr0",
//     "type":5,"vendor":"...","model":"...","rev":"..."}]}
//   {"op":"open","device":"/dev/sg1","exclusive":true,"errno":0}
//   {"op":"sg_io","device":"/dev/sg1","cdb":"33 0c f1 ...","direction":"out",
//    "length":1024,"timeout_ms":30000,"errno":0,"status":0,"host_status":0,
//    "driver_status":0,"resid":0,"sense":"","crc32":"1c291ca3","duration_ms":3}
// An sg_io line for a data-in command of at most 256 bytes (identification)
// carries its bytes in "data" as well: a replay must hand them back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#include "scsi/sg_io_port_linux.h"

namespace odflash::cli {

uint32_t Crc32(const uint8_t* data, size_t length);

class TracingSgIo : public SgIoSystem {
 public:
  // Writes to `file` (owned by the caller, flushed after every line).
  // Threads may share it (update --all): lines are written whole, one at a
  // time.
  TracingSgIo(SgIoSystem& inner, std::FILE* file) : inner_(inner), file_(file) {}

  std::vector<SgDeviceEntry> ListDevices() override;
  int Open(const std::string& path, bool exclusive, int* error) override;
  void Close(int fd) override;
  int SgIo(int fd, sg_io_hdr_t* header) override;

 private:
  void Write(const std::string& line);
  SgIoSystem& inner_;
  std::FILE* file_;
  std::mutex mutex_;
  std::map<int, std::string> paths_;
};

// Answers from a trace. Each SG_IO call takes the next sg_io line; it must
// send the same command bytes, direction and length, and the same data
// (checked by CRC-32) for a data-out command, or the replay has diverged:
// the call then fails with EIO and diverged() says where. Reads of the
// drive's buffer are answered from what this session wrote there, and
// their CRC-32 is checked against the recorded one.
class ReplaySgIo : public SgIoSystem {
 public:
  // False with *error when a line is not a trace line.
  bool Load(const std::string& text, std::string* error);

  std::vector<SgDeviceEntry> ListDevices() override;
  int Open(const std::string& path, bool exclusive, int* error) override;
  void Close(int fd) override;
  int SgIo(int fd, sg_io_hdr_t* header) override;

  bool diverged() const { return !divergence_.empty(); }
  const std::string& divergence() const { return divergence_; }
  size_t commands_left() const { return commands_.size() - next_command_; }

 private:
  struct Command {
    int line = 0;
    std::string device;
    std::vector<uint8_t> cdb;
    int direction = SG_DXFER_NONE;
    uint32_t length = 0;
    int error = 0;
    int status = 0;
    int host_status = 0;
    int driver_status = 0;
    int resid = 0;
    std::vector<uint8_t> sense;
    uint32_t crc = 0;
    bool has_data = false;
    std::vector<uint8_t> data;
    uint32_t duration = 0;
  };
  struct OpenRecord {
    std::string device;
    int error = 0;
  };
  int Diverge(int line, const std::string& what);

  std::vector<std::vector<SgDeviceEntry>> listings_;
  size_t next_listing_ = 0;
  std::vector<OpenRecord> opens_;
  size_t next_open_ = 0;
  std::vector<Command> commands_;
  size_t next_command_ = 0;
  std::map<int, std::string> fds_;
  int next_fd_ = 100;
  std::vector<uint8_t> buffer_;  // the drive's buffer as this session wrote it
  std::string divergence_;
};

}  // namespace odflash::cli
