/*
 * Records SG_IO traffic as JSON lines and plays such a trace back in place of the kernel.
 * TracingSgIo forwards every call to its inner system and writes one line per listing, open and
 * command, under one mutex shared by the drive threads. Each sg_io line carries the CDB, the
 * statuses and sense, a CRC-32 of the data moved, and for short reads the data itself. ReplaySgIo
 * loads a whole trace with Load, then answers ListDevices, Open and SgIo in recorded order, each
 * from its own queue. The first mismatch is kept as a divergence message, and the failing call
 * gets EIO.
 */
#include "cli/sg_trace.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli/json_text.h"

namespace odflash::cli {

namespace {

using nlohmann::json;

// Reads with a buffer of at most this many bytes keep their data in the trace; longer ones keep
// only the CRC.
constexpr uint32_t kDataKeptUpTo = 256;
constexpr uint8_t kVendorOpcode = 0x33;
constexpr uint8_t kSubWriteBuffer = 0xF1;
constexpr uint8_t kSubReadBuffer = 0xF2;

// Each byte becomes two lowercase digits: {0x0a, 0xff} gives "0a ff" spaced and "0aff" unspaced.
std::string Hex(const uint8_t* bytes, size_t length, bool spaced) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    if (spaced && i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// Spaces are skipped anywhere, so "0a ff" and "0aff" both give {0x0a, 0xff}. Any other character
// returns false.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else return false;
    if (high < 0) {
      high = value;
    } else {
      bytes->push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  // A leftover high nibble means an odd number of digits, which is refused.
  return high < 0;
}

const char* DirectionName(int direction) {
  switch (direction) {
    case SG_DXFER_TO_DEV: return "out";
    case SG_DXFER_FROM_DEV: return "in";
    // Any other direction, SG_DXFER_NONE included, is recorded as "none" and read back as
    // SG_DXFER_NONE.
    default: return "none";
  }
}

int DirectionOfName(const std::string& name) {
  if (name == "out") return SG_DXFER_TO_DEV;
  if (name == "in") return SG_DXFER_FROM_DEV;
  return SG_DXFER_NONE;
}

// Bytes 3 to 5 of the CDB form a 24-bit big-endian offset, so 00 10 00 gives 4096.
uint32_t BufferOffset(const uint8_t* cdb) {
  return (uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5];
}

// Field readers that never abort on a line of the wrong shape.
bool GetInt(const json& j, const char* key, int* out) {
  auto it = j.find(key);
  // A missing key and a value of another type both count as absent, and *out is left untouched.
  if (it == j.end() || !it->is_number_integer()) return false;
  *out = it->get<int>();
  return true;
}

bool GetString(const json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length) {
  // zlib's CRC-32 starts from its initial value. A zero length passes Z_NULL, so an empty buffer
  // gives 0.
  return static_cast<uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), length == 0 ? Z_NULL : data, static_cast<uInt>(length)));
}

// --- Recording ------------------------------------------------------------

void TracingSgIo::Write(const std::string& line) {
  // Each line is written under the lock, so lines from different drive threads never interleave.
  // The flush after every line keeps the file complete up to the last command written.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

std::vector<SgDeviceEntry> TracingSgIo::ListDevices() {
  std::vector<SgDeviceEntry> devices = inner_.ListDevices();
  json list = json::array();
  for (const SgDeviceEntry& d : devices) {
    list.push_back({{"name", d.name},
                    {"generic", d.generic_path},
                    {"block", d.block_path},
                    {"type", d.peripheral_type},
                    {"vendor", d.sysfs_vendor},
                    {"model", d.sysfs_model},
                    {"rev", d.sysfs_revision}});
  }
  // The listing is recorded after the inner call, so replay returns exactly what the program saw.
  Write(JsonText(json{{"op", "list"}, {"devices", list}}));
  return devices;
}

int TracingSgIo::Open(const std::string& path, bool exclusive, int* error) {
  int failure = 0;
  const int fd = inner_.Open(path, exclusive, &failure);
  // The open is recorded whether or not it succeeded, with errno 0 on success, so replay can fail
  // the same open in the same way.
  Write(JsonText(json{{"op", "open"},
                      {"device", path},
                      {"exclusive", exclusive},
                      {"errno", fd >= 0 ? 0 : failure}}));
  if (fd >= 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The path is remembered per descriptor so each sg_io line can name its device.
    paths_[fd] = path;
  }
  if (fd < 0 && error != nullptr) *error = failure;
  return fd;
}

void TracingSgIo::Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(fd);
  }
  inner_.Close(fd);
}

int TracingSgIo::SgIo(int fd, sg_io_hdr_t* header) {
  // The command runs first, and the line then describes its outcome.
  const int error = inner_.SgIo(fd, header);
  const uint8_t* cdb = static_cast<const uint8_t*>(header->cmdp);
  const uint8_t* data = static_cast<const uint8_t*>(header->dxferp);
  const bool data_in = header->dxfer_direction == SG_DXFER_FROM_DEV;
  // For writes the whole buffer counts as moved. For successful reads the residual count is
  // subtracted, with a negative resid treated as 0 and a resid beyond the buffer clamped so the
  // result stays at 0 rather than wrapping.
  uint32_t moved = header->dxfer_direction == SG_DXFER_NONE ? 0 : header->dxfer_len;
  if (data_in && error == 0) {
    moved -= std::min<uint32_t>(moved, static_cast<uint32_t>(std::max(header->resid, 0)));
  }
  // A failed read moved nothing.
  if (data_in && error != 0) moved = 0;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = paths_.find(fd);
    if (it != paths_.end()) path = it->second;
  }
  // When errno is set, every status field is written as 0 and sense as empty; replay returns that
  // errno before reading them.
  json line = {{"op", "sg_io"},
               {"device", path},
               {"cdb", Hex(cdb, header->cmd_len, true)},
               {"direction", DirectionName(header->dxfer_direction)},
               {"length", header->dxfer_len},
               {"timeout_ms", header->timeout},
               {"errno", error},
               {"status", error ? 0 : header->status},
               {"host_status", error ? 0 : header->host_status},
               {"driver_status", error ? 0 : header->driver_status},
               {"resid", error ? 0 : header->resid},
               {"sense", error ? "" : Hex(header->sbp, header->sb_len_wr, true)},
               {"duration_ms", error ? 0 : header->duration}};
  char crc[9];
  // Only the bytes actually moved are checksummed, and nothing moved records 00000000.
  std::snprintf(crc, sizeof crc, "%08x", moved > 0 ? Crc32(data, moved) : 0u);
  line["crc32"] = crc;
  // Only the moved part is kept, so the data may be shorter than length.
  if (data_in && moved > 0 && header->dxfer_len <= kDataKeptUpTo) line["data"] = Hex(data, moved, false);
  Write(JsonText(line));
  return error;
}

// --- Replay ---------------------------------------------------------------

bool ReplaySgIo::Load(const std::string& text, std::string* error) {
  // Each non-empty line must be a JSON object with a string "op". The first malformed line stops
  // loading and puts its 1-based number in *error, while the records queued before it stay.
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    if (raw.empty()) continue;
    const json line = json::parse(raw, nullptr, false);
    std::string op;
    if (line.is_discarded() || !line.is_object() || !GetString(line, "op", &op)) {
      *error = "line " + std::to_string(number) + ": not a trace line";
      return false;
    }
    // Listings, opens and commands go into separate queues, each consumed in file order.
    if (op == "list") {
      std::vector<SgDeviceEntry> listing;
      auto devices = line.find("devices");
      if (devices == line.end() || !devices->is_array()) {
        *error = "line " + std::to_string(number) + ": a list without devices";
        return false;
      }
      for (const json& d : *devices) {
        SgDeviceEntry entry;
        if (!d.is_object() || !GetString(d, "name", &entry.name) ||
            !GetString(d, "generic", &entry.generic_path) ||
            !GetInt(d, "type", &entry.peripheral_type)) {
          *error = "line " + std::to_string(number) + ": a device without name, path or type";
          return false;
        }
        // These fields are optional, and a missing one leaves the entry's default.
        GetString(d, "block", &entry.block_path);
        GetString(d, "vendor", &entry.sysfs_vendor);
        GetString(d, "model", &entry.sysfs_model);
        GetString(d, "rev", &entry.sysfs_revision);
        listing.push_back(entry);
      }
      listings_.push_back(listing);
    } else if (op == "open") {
      OpenRecord record;
      if (!GetString(line, "device", &record.device) || !GetInt(line, "errno", &record.error)) {
        *error = "line " + std::to_string(number) + ": an open without device or errno";
        return false;
      }
      opens_.push_back(record);
    } else if (op == "sg_io") {
      Command c;
      // The line number travels with the command so a divergence can point at it.
      c.line = number;
      std::string cdb, direction, sense, crc, data;
      int length = 0;
      int duration = 0;
      if (!GetString(line, "cdb", &cdb) || !ParseHex(cdb, &c.cdb) ||
          !GetString(line, "direction", &direction) || !GetInt(line, "length", &length) ||
          !GetInt(line, "errno", &c.error) || !GetInt(line, "status", &c.status) ||
          !GetInt(line, "host_status", &c.host_status) ||
          !GetInt(line, "driver_status", &c.driver_status) || !GetInt(line, "resid", &c.resid) ||
          !GetString(line, "sense", &sense) || !ParseHex(sense, &c.sense) ||
          !GetString(line, "crc32", &crc)) {
        *error = "line " + std::to_string(number) + ": an sg_io line with a missing field";
        return false;
      }
      // device and duration_ms are optional, and a missing duration replays as 0.
      GetString(line, "device", &c.device);
      GetInt(line, "duration_ms", &duration);
      c.direction = DirectionOfName(direction);
      c.length = static_cast<uint32_t>(length);
      c.duration = static_cast<uint32_t>(duration);
      c.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 16));
      if (GetString(line, "data", &data)) {
        // Data that fails to parse leaves has_data false, so the read falls back as if no data had
        // been kept.
        c.has_data = ParseHex(data, &c.data);
      }
      commands_.push_back(c);
    } else {
      *error = "line " + std::to_string(number) + ": unknown op \"" + op + "\"";
      return false;
    }
  }
  return true;
}

std::vector<SgDeviceEntry> ReplaySgIo::ListDevices() {
  if (listings_.empty()) return {};
  // Past the recorded listings the last one stands.
  const size_t index = std::min(next_listing_, listings_.size() - 1);
  ++next_listing_;
  return listings_[index];
}

// The exclusive flag is ignored. Each open consumes the next record: a differing path fails with
// ENOENT and is noted as a divergence, while a matching record returns its recorded errno, if any,
// as the failure.
int ReplaySgIo::Open(const std::string& path, bool, int* error) {
  int failure = 0;
  if (next_open_ >= opens_.size()) {
    failure = ENOENT;
    Diverge(0, "an open of " + path + " beyond the trace");
  } else {
    const OpenRecord& record = opens_[next_open_++];
    if (record.device != path) {
      failure = ENOENT;
      Diverge(0, "opened " + path + " where the trace opened " + record.device);
    } else {
      failure = record.error;
    }
  }
  if (failure != 0) {
    if (error != nullptr) *error = failure;
    return -1;
  }
  // Descriptors count up from next_fd_, are never reused within this replay, and mean nothing to
  // the kernel.
  const int fd = next_fd_++;
  fds_[fd] = path;
  return fd;
}

void ReplaySgIo::Close(int fd) { fds_.erase(fd); }

// Only the first divergence is kept, and every diverging call still gets EIO.
int ReplaySgIo::Diverge(int line, const std::string& what) {
  if (divergence_.empty()) {
    divergence_ = line > 0 ? "trace line " + std::to_string(line) + ": " + what : what;
  }
  return EIO;
}

int ReplaySgIo::SgIo(int fd, sg_io_hdr_t* header) {
  // A descriptor not opened through this replay fails with EBADF without consuming a record.
  if (fds_.count(fd) == 0) return EBADF;
  if (next_command_ >= commands_.size()) return Diverge(0, "a command beyond the end of the trace");
  // The record is consumed even if the call then diverges, so the next call is compared with the
  // next record.
  const Command& c = commands_[next_command_++];
  const uint8_t* cdb = static_cast<const uint8_t*>(header->cmdp);
  uint8_t* data = static_cast<uint8_t*>(header->dxferp);
  // The CDB must match byte for byte, and then the direction and length must match too.
  if (c.cdb.size() != header->cmd_len || std::memcmp(c.cdb.data(), cdb, c.cdb.size()) != 0) {
    return Diverge(c.line, "the program sent " + Hex(cdb, header->cmd_len, true));
  }
  if (c.direction != header->dxfer_direction || c.length != header->dxfer_len) {
    return Diverge(c.line, "another direction or length");
  }
  // Both flags need kVendorOpcode in byte 0, with the sub-command in byte 2.
  const bool read_buffer = cdb[0] == kVendorOpcode && cdb[2] == kSubReadBuffer;
  const bool write_buffer = cdb[0] == kVendorOpcode && cdb[2] == kSubWriteBuffer;
  if (c.direction == SG_DXFER_TO_DEV) {
    // Outgoing data is checked only by CRC, since the trace keeps no written bytes.
    if (Crc32(data, header->dxfer_len) != c.crc) {
      return Diverge(c.line, "the program sent other data");
    }
    // Only a write buffer the trace shows as succeeding is copied into buffer_, which grows as
    // needed, so a later read buffer at that offset can be answered with what was written.
    if (write_buffer && c.error == 0 && c.status == 0) {
      const uint32_t offset = BufferOffset(cdb);
      if (buffer_.size() < offset + header->dxfer_len) buffer_.resize(offset + header->dxfer_len);
      std::memcpy(buffer_.data() + offset, data, header->dxfer_len);
    }
  }
  // A recorded errno is returned before any header field is touched.
  if (c.error != 0) return c.error;

  header->status = static_cast<unsigned char>(c.status);
  // masked_status is the status shifted right by one bit, so a status of 0x02 gives 0x01.
  header->masked_status = static_cast<unsigned char>((c.status >> 1) & 0x7F);
  header->host_status = static_cast<unsigned short>(c.host_status);
  header->driver_status = static_cast<unsigned short>(c.driver_status);
  header->resid = c.resid;
  header->duration = c.duration;
  header->sb_len_wr = 0;
  if (!c.sense.empty() && header->sbp != nullptr) {
    // Sense is cut to the caller's mx_sb_len, and nothing is copied when sbp is null.
    const size_t room = std::min<size_t>(c.sense.size(), header->mx_sb_len);
    std::memcpy(header->sbp, c.sense.data(), room);
    header->sb_len_wr = static_cast<unsigned char>(room);
  }
  // Any nonzero status, host status or driver status marks the result SG_INFO_CHECK.
  header->info = (c.status || c.host_status || c.driver_status) ? SG_INFO_CHECK : SG_INFO_OK;

  if (c.direction == SG_DXFER_FROM_DEV) {
    // The bytes moved are the length less the recorded resid, clamped the same way as in
    // recording.
    const uint32_t moved = header->dxfer_len - std::min<uint32_t>(header->dxfer_len,
                                                                  static_cast<uint32_t>(std::max(c.resid, 0)));
    // Recorded data wins. Otherwise a read buffer is served from buffer_, with zeros past its end,
    // and any other read leaves the caller's buffer as it was.
    if (c.has_data) {
      std::memcpy(data, c.data.data(), std::min<size_t>(c.data.size(), moved));
    } else if (read_buffer) {
      const uint32_t offset = BufferOffset(cdb);
      for (uint32_t i = 0; i < moved; ++i) {
        data[i] = offset + i < buffer_.size() ? buffer_[offset + i] : 0;
      }
    }
    // Whatever was filled in must hash to the recorded CRC, so reads served from buffer_ or left
    // untouched are checked as well.
    if (moved > 0 && Crc32(data, moved) != c.crc) {
      return Diverge(c.line, "the data read back differs from the recorded session's");
    }
  }
  return 0;
}

}  // namespace odflash::cli
