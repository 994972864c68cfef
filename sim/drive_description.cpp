// Reading a drive description. Every mistake is reported with its line
// number and nothing is half-filled: a description is either whole or
// refused, so a typo in a test's setup fails loudly instead of running a
// different machine.
#include "sim/drive_description.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

#include "sim/description_line.h"

namespace odflash::sim {
namespace {

// Pairs a description word with an enum value; the same tables serve Choice when parsing and
// NameOf when turning a value back into a name.
struct Name {
  const char* text;
  int value;
};

// The order of entries is the order in which Choice lists the allowed words in its error message.
const Name kKindNames[] = {
    {"inquiry", static_cast<int>(CommandKind::kInquiry)},
    {"vendor_info", static_cast<int>(CommandKind::kReadVendorInfo)},
    {"write", static_cast<int>(CommandKind::kWriteBuffer)},
    {"read", static_cast<int>(CommandKind::kReadBuffer)},
    {"update", static_cast<int>(CommandKind::kUpdateOrder)},
    {"other", static_cast<int>(CommandKind::kOther)},
};

const Name kEffectNames[] = {
    {"check", static_cast<int>(FaultEffect::kCheckCondition)},
    {"not_ready", static_cast<int>(FaultEffect::kNotReady)},
    {"unit_attention", static_cast<int>(FaultEffect::kUnitAttention)},
    {"corrupt", static_cast<int>(FaultEffect::kCorruptData)},
    {"hang", static_cast<int>(FaultEffect::kHang)},
};

const Name kCompletionNames[] = {
    {"now", static_cast<int>(DriveCompletion::kNow)},
    {"later", static_cast<int>(DriveCompletion::kLater)},
};

// yes and ok map to 1, no and fail to 0; callers turn these into bools.
const Name kYesNo[] = {{"yes", 1}, {"no", 0}};
const Name kOkFail[] = {{"ok", 1}, {"fail", 0}};

template <size_t N>
const char* NameOf(const Name (&names)[N], int value) {
  for (const Name& name : names) {
    if (name.value == value) return name.text;
  }
  return "?";
}

// Hands out the fields of one line by key, checking each value, and at the
// end refuses keys nobody asked for. After the first error every call is a
// no-op returning false, so a record reads as a straight sequence of calls.
class FieldReader {
 public:
  // A duplicate key makes the reader fail at construction, and ParseDriveDescription checks ok()
  // before reading any record.
  FieldReader(const DescriptionLine& line, std::string* error) : line_(line), error_(error) {
    std::set<std::string> seen;
    for (const DescriptionField& field : line.fields) {
      if (!seen.insert(field.key).second) {
        Fail(field.key + " given twice");
        break;
      }
    }
    // One flag per field, set by Find and checked by Finish.
    used_.assign(line.fields.size(), false);
  }

  bool ok() const { return ok_; }

  // Leaves *value alone when the key is absent and not required.
  template <typename T>
  bool Integer(const char* key, int64_t min, int64_t max, T* value, bool required = false) {
    // A required key that is absent fails; an optional absent key returns ok_, so an earlier
    // failure still makes the call return false.
    const std::string* text = Find(key, required);
    if (text == nullptr) return ok_;
    int64_t number = 0;
    if (!ParseDescriptionInteger(*text, min, max, &number)) {
      return Fail(std::string(key) + "=" + *text + " is not a number from " + std::to_string(min) + " to " +
                  std::to_string(max));
    }
    *value = static_cast<T>(number);
    return true;
  }

  bool Text(const char* key, size_t max_length, std::string* value) {
    const std::string* text = Find(key, false);
    if (text == nullptr) return ok_;
    // The length counted is that of the decoded value, so each \xHH counts as one byte.
    if (text->size() > max_length) {
      return Fail(std::string(key) + " is " + std::to_string(text->size()) + " bytes long, at most " +
                  std::to_string(max_length));
    }
    *value = *text;
    return true;
  }

  template <size_t N>
  bool Choice(const char* key, const Name (&names)[N], int* value, bool required = false) {
    const std::string* text = Find(key, required);
    if (text == nullptr) return ok_;
    // The list of allowed words is built only for the error message; a match returns before the
    // list is complete.
    std::string all;
    for (const Name& name : names) {
      if (*text == name.text) {
        *value = name.value;
        return true;
      }
      all += all.empty() ? "" : ", ";
      all += name.text;
    }
    return Fail(std::string("unknown ") + key + " '" + *text + "' (" + all + ")");
  }

  // A corruption place: first, last or a byte number.
  bool Place(const char* key, CorruptPlace* place, uint32_t* byte) {
    const std::string* text = Find(key, false);
    if (text == nullptr) return ok_;
    if (*text == "first") {
      *place = CorruptPlace::kFirst;
      return true;
    }
    if (*text == "last") {
      *place = CorruptPlace::kLast;
      return true;
    }
    int64_t number = 0;
    if (!ParseDescriptionInteger(*text, 0, kDriveBufferSize - 1, &number)) {
      return Fail(std::string(key) + "=" + *text + " is neither first, last nor a byte number from 0 to " +
                  std::to_string(kDriveBufferSize - 1));
    }
    *place = CorruptPlace::kAt;
    *byte = static_cast<uint32_t>(number);
    return true;
  }

  // Unlike Find, Has does not mark a field as used, so checking a key does not count as reading
  // it.
  bool Has(const char* key) const {
    for (const DescriptionField& field : line_.fields) {
      if (field.key == key) return true;
    }
    return false;
  }

  // Reports the first unread key in line order; the loop stops there because Fail clears ok_.
  bool Finish() {
    for (size_t i = 0; ok_ && i < line_.fields.size(); ++i) {
      if (!used_[i]) Fail("unknown key '" + line_.fields[i].key + "'");
    }
    return ok_;
  }

  bool Fail(const std::string& message) {
    // Only the first error is kept, prefixed with the keyword, as in "drive: missing adapter=".
    if (ok_) *error_ = line_.keyword + ": " + message;
    ok_ = false;
    return false;
  }

 private:
  const std::string* Find(const char* key, bool required) {
    // Once failed, nothing more is marked used, so Finish cannot replace the first message.
    if (!ok_) return nullptr;
    for (size_t i = 0; i < line_.fields.size(); ++i) {
      if (line_.fields[i].key == key) {
        used_[i] = true;
        return &line_.fields[i].value;
      }
    }
    if (required) Fail(std::string("missing ") + key + "=");
    return nullptr;
  }

  const DescriptionLine& line_;
  std::string* error_;
  std::vector<bool> used_;
  bool ok_ = true;
};

// The upper bound for open_error, which takes a full 32-bit value.
constexpr int64_t kMaxU32 = 0xFFFFFFFFll;

bool ReadAspi(FieldReader& r, DriveDescription* d) {
  // A second aspi line anywhere in the file is refused.
  if (d->has_aspi_line) return r.Fail("only one aspi line");
  d->has_aspi_line = true;
  // present defaults to yes when the key is absent.
  int present = 1;
  r.Choice("present", kYesNo, &present);
  d->aspi.present = present != 0;
  r.Integer("status", 0, 255, &d->aspi.status);
  r.Integer("adapters", 0, 255, &d->aspi.adapters);
  return r.Finish();
}

bool ReadAdapter(FieldReader& r, int line, DriveDescription* d) {
  AdapterSetup adapter;
  adapter.line = line;
  int inquiry = 1;
  r.Integer("index", 0, 15, &adapter.index, true);
  r.Text("name", 16, &adapter.name);
  r.Choice("inquiry", kOkFail, &inquiry);
  adapter.inquiry_ok = inquiry != 0;
  // Finish runs before the duplicate check, so an unknown key is reported before a repeated
  // adapter index.
  if (!r.Finish()) return false;
  if (FindAdapter(*d, adapter.index) != nullptr) {
    return r.Fail("adapter " + std::to_string(adapter.index) + " described twice");
  }
  d->adapters.push_back(adapter);
  return true;
}

bool ReadDrive(FieldReader& r, int line, DriveDescription* d) {
  DriveSetup drive;
  drive.line = line;
  r.Integer("adapter", 0, 15, &drive.adapter, true);
  r.Integer("target", 0, 15, &drive.target, true);
  r.Integer("lun", 0, 7, &drive.lun);
  r.Integer("type", 0, 31, &drive.identity.device_type);
  r.Text("vendor", kVendorWidth, &drive.identity.vendor);
  r.Text("product", kProductWidth, &drive.identity.product);
  r.Text("revision", kRevisionWidth, &drive.identity.revision);
  r.Text("model", kModelWidth, &drive.identity.model);
  r.Text("version", kVersionWidth, &drive.identity.version);
  r.Integer("latency_us", 0, 60000000, &drive.latency_us);
  r.Text("path", 260, &drive.path);
  r.Integer("open_error", 0, kMaxU32, &drive.open_error);
  r.Text("state", 260, &drive.state_file);
  int completion = static_cast<int>(DriveCompletion::kNow);
  r.Choice("completion", kCompletionNames, &completion);
  drive.completion = static_cast<DriveCompletion>(completion);
  if (!r.Finish()) return false;
  for (const DriveSetup& other : d->drives) {
    // The address is compared including lun, which defaults when it is absent.
    if (std::tie(other.adapter, other.target, other.lun) == std::tie(drive.adapter, drive.target, drive.lun)) {
      return r.Fail("adapter " + std::to_string(drive.adapter) + " target " + std::to_string(drive.target) +
                    " lun " + std::to_string(drive.lun) + " already described on line " +
                    std::to_string(other.line));
    }
  }
  // Padding comes after validation, so the Text limits above apply to the unpadded values.
  drive.identity = PaddedIdentity(drive.identity);
  // A type-5 drive without path= gets \\.\CdRomN, where N is the number of earlier type-5 drives,
  // counting those with their own path: the first such drive gets CdRom0 and the second CdRom1.
  if (!r.Has("path") && drive.identity.device_type == 5) {
    int cdroms = 0;
    for (const DriveSetup& other : d->drives) cdroms += other.identity.device_type == 5 ? 1 : 0;
    drive.path = "\\\\.\\CdRom" + std::to_string(cdroms);
  }
  d->drives.push_back(drive);
  return true;
}

bool ReadFault(FieldReader& r, int line, DriveDescription* d) {
  FaultSetup setup;
  setup.line = line;
  Fault& fault = setup.fault;
  // kind and effect are required, so these zeros are only starting values and are never used.
  int kind = 0, effect = 0;
  r.Integer("drive", 0, 255, &setup.drive, true);
  r.Choice("kind", kKindNames, &kind, true);
  r.Choice("effect", kEffectNames, &effect, true);
  r.Integer("first", 1, 0x7FFFFFFF, &fault.first);
  r.Integer("times", -1, 0x7FFFFFFF, &fault.times);
  r.Integer("offset", -1, 0xFFFFFF, &fault.chunk_offset);
  fault.kind = static_cast<CommandKind>(kind);
  fault.effect = static_cast<FaultEffect>(effect);
  // The r.ok() guard keeps an effect left at its starting value by a failed Choice from judging
  // the other keys.
  if (r.ok() && fault.effect != FaultEffect::kCheckCondition) {
    // key=, asc= or ascq= together with any effect other than check is refused before those keys
    // are read.
    for (const char* key : {"key", "asc", "ascq"}) {
      if (r.Has(key)) return r.Fail(std::string(key) + "= applies only to effect=check");
    }
  }
  if (r.ok() && fault.effect != FaultEffect::kCorruptData && r.Has("byte")) {
    return r.Fail("byte= applies only to effect=corrupt");
  }
  // byte= is read only after the check above, so it reaches Place only for effect=corrupt.
  r.Place("byte", &fault.corrupt_place, &fault.corrupt_byte);
  r.Integer("key", 0, 15, &fault.sense_key);
  r.Integer("asc", 0, 255, &fault.asc);
  r.Integer("ascq", 0, 255, &fault.ascq);
  if (!r.Finish()) return false;
  // Faults may name any drive line of the file, also a later one; the
  // reference is checked once the whole file is read.
  d->faults.push_back(setup);
  return true;
}

std::string LineError(int line, const std::string& message) {
  return "line " + std::to_string(line) + ": " + message;
}

}  // namespace

// These reverse lookups share NameOf, so a value that is not listed gives "?".
const char* CommandKindName(CommandKind kind) { return NameOf(kKindNames, static_cast<int>(kind)); }
const char* FaultEffectName(FaultEffect effect) { return NameOf(kEffectNames, static_cast<int>(effect)); }
const char* DriveCompletionName(DriveCompletion completion) {
  return NameOf(kCompletionNames, static_cast<int>(completion));
}

// Records are filled into the local d, which is moved to *out only at the very end, so on any
// error *out stays empty.
bool ParseDriveDescription(const std::string& text, DriveDescription* out, std::string* error) {
  *out = DriveDescription();
  DriveDescription d;
  size_t start = 0;
  // A byte-order mark, as editors on Windows write it, is not part of the text.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  int line_number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A final line without a newline is still read, and a trailing '\n' adds no empty line,
    // because the loop ends when start reaches the size.
    start = end + 1;
    ++line_number;
    // Strips the '\r' of CRLF line ends; the file is read in binary mode, so it is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();

    DescriptionLine parts;
    std::string message;
    const bool split = SplitDescriptionLine(line, &parts, &message);
    // The unknown-record check runs before the split error, using the partly read keyword, so
    // "drvie adapter=0" is reported as an unknown record.
    const bool known = parts.keyword == "aspi" || parts.keyword == "adapter" || parts.keyword == "drive" ||
                       parts.keyword == "fault";
    // A line of garbage is best explained by its first word.
    if (!parts.keyword.empty() && !known) {
      *error = LineError(line_number, "unknown record '" + parts.keyword + "' (aspi, adapter, drive, fault)");
      return false;
    }
    if (!split) {
      *error = LineError(line_number, message);
      return false;
    }
    if (parts.keyword.empty()) continue;
    // Any field error is written into message, which then gets the line number below.
    FieldReader reader(parts, &message);
    bool ok = reader.ok();
    if (ok && parts.keyword == "aspi") {
      ok = ReadAspi(reader, &d);
    } else if (ok && parts.keyword == "adapter") {
      ok = ReadAdapter(reader, line_number, &d);
    } else if (ok && parts.keyword == "drive") {
      ok = ReadDrive(reader, line_number, &d);
    } else if (ok) {
      // The only keyword left here is fault.
      ok = ReadFault(reader, line_number, &d);
    }
    if (!ok) {
      *error = LineError(line_number, message);
      return false;
    }
  }
  for (const FaultSetup& fault : d.faults) {
    // A fault may name a drive line that appears later in the file; only a number at or beyond the
    // total drive count fails.
    if (fault.drive >= d.drives.size()) {
      *error = LineError(fault.line, "fault: drive=" + std::to_string(fault.drive) + " but " +
                                         std::to_string(d.drives.size()) + " drive line(s) in the file");
      return false;
    }
  }
  *out = std::move(d);
  return true;
}

bool LoadDriveDescription(const std::string& path, DriveDescription* out, std::string* error) {
  *out = DriveDescription();
  // Binary mode keeps the text as it is, including '\r', which ParseDriveDescription handles
  // itself.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    *error = "cannot open drive description " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only bad() counts as a read error here; reaching the end of the file is not one.
  if (file.bad()) {
    *error = "cannot read drive description " + path;
    return false;
  }
  if (!ParseDriveDescription(text, out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

int AspiAdapterCount(const DriveDescription& description) {
  // A non-negative adapters value from the aspi line is used as it stands; otherwise the count is
  // one past the highest adapter index named, so adapter index 2 together with a drive on adapter
  // 0 gives 3.
  if (description.aspi.adapters >= 0) return description.aspi.adapters;
  int count = 0;
  for (const AdapterSetup& adapter : description.adapters) count = std::max(count, adapter.index + 1);
  for (const DriveSetup& drive : description.drives) count = std::max(count, drive.adapter + 1);
  return count;
}

// Returns the first match; ReadAdapter refuses repeated indexes, so there is at most one.
const AdapterSetup* FindAdapter(const DriveDescription& description, uint8_t index) {
  for (const AdapterSetup& adapter : description.adapters) {
    if (adapter.index == index) return &adapter;
  }
  return nullptr;
}

std::vector<std::unique_ptr<VirtualDrive>> BuildDrives(const DriveDescription& description,
                                                       std::function<void(uint32_t)> delay) {
  std::vector<std::unique_ptr<VirtualDrive>> drives;
  for (const DriveSetup& setup : description.drives) {
    // Drives are created in the order of description.drives, so drive i matches setup i and the
    // drive= number of a fault.
    drives.push_back(std::make_unique<VirtualDrive>(setup.identity));
    drives.back()->SetLatency(setup.latency_us, delay);
  }
  for (const FaultSetup& setup : description.faults) {
    // A fault with an out-of-range drive number is skipped here; faults are added in file order.
    if (setup.drive < drives.size()) drives[setup.drive]->AddFault(setup.fault);
  }
  return drives;
}

}  // namespace odflash::sim
