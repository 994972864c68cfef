/*
 * Stores a drive's FirmwareState as a text header of "key value" lines followed by the raw image
 * bytes. EncodeFirmwareState pads the identity and writes each field as hex. DecodeFirmwareState
 * reads the same keys back in a fixed order through HeaderReader, which walks the buffer line by
 * line and stops at the first image byte. SaveFirmwareState and LoadFirmwareState add the file I/O
 * and turn failures into error text and StateLoad values.
 */
#include "sim/drive_state.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <utility>

#include "sim/description_line.h"

namespace odflash::sim {
namespace {

constexpr char kMagic[] = "odflash-drive-state 1";

// Writes lowercase, two digits a byte, high nibble first: byte 0x4A gives "4a". Hex keeps identity
// bytes such as spaces or newlines from breaking the line format.
std::string HexBytes(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    text += kHex[u >> 4];
    text += kHex[u & 15];
  }
  return text;
}

// Accepts either case, although HexBytes writes only lowercase; any other character gives -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the text lines of the header one by one.
class HeaderReader {
 public:
  explicit HeaderReader(const std::string& bytes) : bytes_(bytes) {}

  // A line counts only if it ends in '\n'. A trailing piece without one is not returned, and pos_
  // stays where it was.
  bool Line(std::string* line) {
    const size_t end = bytes_.find('\n', pos_);
    if (end == std::string::npos) return false;
    *line = bytes_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  // "<key> <value>" with exactly that key.
  bool Value(const std::string& key, std::string* value) {
    std::string line;
    // Matches the key plus one space, so key "type" accepts "type 5" but not "types 5". The value
    // is whatever follows and may be empty.
    if (!Line(&line) || line.compare(0, key.size() + 1, key + " ") != 0) return false;
    *value = line.substr(key.size() + 1);
    return true;
  }

  bool Bytes(const std::string& key, size_t width, std::string* out) {
    std::string hex;
    // The length check rejects short or long fields: an 8-byte vendor needs exactly 16 hex digits.
    if (!Value(key, &hex) || hex.size() != width * 2) return false;
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
      if (high < 0 || low < 0) return false;
      out->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
  }

  bool Number(const std::string& key, int64_t min, int64_t max, int64_t* out) {
    std::string text;
    return Value(key, &text) && ParseDescriptionInteger(text, min, max, out);
  }

  // Once the "image" line has been read, this is the offset of the first image byte.
  size_t position() const { return pos_; }

 private:
  // Keeps a reference, so the string passed in must outlive the reader.
  const std::string& bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::string EncodeFirmwareState(const FirmwareState& state) {
  // Padding first gives each field its fixed width, which DecodeFirmwareState requires exactly.
  const DriveIdentity id = PaddedIdentity(state.identity);
  std::string text = std::string(kMagic) + "\n";
  text += "vendor " + HexBytes(id.vendor) + "\n";
  text += "product " + HexBytes(id.product) + "\n";
  text += "revision " + HexBytes(id.revision) + "\n";
  text += "model " + HexBytes(id.model) + "\n";
  text += "version " + HexBytes(id.version) + "\n";
  text += "type " + std::to_string(id.device_type) + "\n";
  text += "program_count " + std::to_string(state.program_count) + "\n";
  text += "update_mode " + std::to_string(state.last_update_mode) + "\n";
  text += "image " + std::to_string(state.programmed.size()) + "\n";
  // The image follows the header with no terminator; the size on the "image" line is its only
  // length.
  text.append(state.programmed.begin(), state.programmed.end());
  return text;
}

bool DecodeFirmwareState(const std::string& bytes, FirmwareState* state, std::string* error) {
  HeaderReader reader(bytes);
  FirmwareState decoded;
  DriveIdentity& id = decoded.identity;
  std::string magic;
  int64_t type = 0, count = 0, mode = 0, size = 0;
  if (!reader.Line(&magic) || magic != kMagic) {
    *error = "not a drive state file";
    return false;
  }
  // The keys must come in exactly this order. Each call uses up one line, so a missing, renamed or
  // reordered line fails the whole chain.
  const bool ok = reader.Bytes("vendor", kVendorWidth, &id.vendor) &&
                  reader.Bytes("product", kProductWidth, &id.product) &&
                  reader.Bytes("revision", kRevisionWidth, &id.revision) &&
                  reader.Bytes("model", kModelWidth, &id.model) &&
                  reader.Bytes("version", kVersionWidth, &id.version) && reader.Number("type", 0, 255, &type) &&
                  reader.Number("program_count", 0, 0x7FFFFFFF, &count) &&
                  reader.Number("update_mode", 0, 255, &mode) && reader.Number("image", 0, kDriveBufferSize, &size);
  if (!ok) {
    *error = "drive state header is damaged";
    return false;
  }
  // Line only moves past a newline it found, so position() never exceeds bytes.size(). Extra or
  // missing trailing bytes both fail: a 10-byte tail against "image 12" reports "drive state image
  // is 10 bytes, header says 12".
  if (bytes.size() - reader.position() != static_cast<uint64_t>(size)) {
    *error = "drive state image is " + std::to_string(bytes.size() - reader.position()) + " bytes, header says " +
             std::to_string(size);
    return false;
  }
  // These narrowing casts stay within the ranges Number has already checked.
  id.device_type = static_cast<uint8_t>(type);
  decoded.program_count = static_cast<int>(count);
  decoded.last_update_mode = static_cast<uint8_t>(mode);
  decoded.programmed.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.position()), bytes.end());
  *state = std::move(decoded);
  return true;
}

bool SaveFirmwareState(const std::string& path, const FirmwareState& state, std::string* error) {
  const std::string bytes = EncodeFirmwareState(state);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    *error = "cannot create drive state " + path;
    return false;
  }
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // close flushes the stream, so checking fail after it also catches write errors that appear only
  // at flush.
  file.close();
  if (file.fail()) {
    *error = "cannot write drive state " + path;
    return false;
  }
  return true;
}

StateLoad LoadFirmwareState(const std::string& path, FirmwareState* state, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    *error = "no drive state " + path;
    return StateLoad::kMissing;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    *error = "cannot read drive state " + path;
    return StateLoad::kDamaged;
  }
  // The decoder's message gets the path in front, so the caller sees which state file was damaged.
  if (!DecodeFirmwareState(bytes, state, error)) {
    *error = path + ": " + *error;
    return StateLoad::kDamaged;
  }
  return StateLoad::kLoaded;
}

}  // namespace odflash::sim
