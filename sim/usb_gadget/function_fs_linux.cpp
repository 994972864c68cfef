/*
 * Serves the bulk-only transport on a FunctionFS instance. Start must run first: it writes the
 * full-speed and high-speed descriptor block and the string block to ep0, after which the endpoint
 * files ep1 (bulk IN) and ep2 (bulk OUT) can be opened. Serve then runs ServeControl on a detached
 * thread for the requests arriving on ep0. On the calling thread it loops ServeOneCommand, which
 * reads a wrapper and any OUT data from ep2, lets the BulkOnlyDevice answer, and writes the IN
 * data and status wrapper to ep1. The two threads share only the file descriptors opened by Start.
 */
#include "sim/usb_gadget/function_fs_linux.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace odflash::sim {

namespace {

// Class requests of the bulk-only transport, on the interface.
constexpr uint8_t kGetMaxLun = 0xFE;
constexpr uint8_t kBulkOnlyReset = 0xFF;
constexpr uint8_t kSubclassScsi = 0x06;
constexpr uint8_t kProtocolBulkOnly = 0x50;

// The interface and its two endpoints, as FunctionFS takes them for one
// speed: the descriptors back to back, no padding.
struct EndpointSet {
  usb_interface_descriptor interface;
  usb_endpoint_descriptor_no_audio in;
  usb_endpoint_descriptor_no_audio out;
} __attribute__((packed));
// These asserts pin the packed layout FunctionFS parses: 9 bytes for the interface and 7 per
// endpoint, 23 bytes per speed.
static_assert(sizeof(usb_interface_descriptor) == USB_DT_INTERFACE_SIZE);
static_assert(sizeof(usb_endpoint_descriptor_no_audio) == USB_DT_ENDPOINT_SIZE);
static_assert(sizeof(EndpointSet) == 9 + 7 + 7);

// The v2 header is followed by one count for each speed flag that is set, in flag order, then the
// descriptors of each speed: 12 + 4 + 4 = 20 bytes come before the full-speed set, and the block
// is 66 bytes in all.
struct Descriptors {
  usb_functionfs_descs_head_v2 header;
  uint32_t full_speed_count;
  uint32_t high_speed_count;
  EndpointSet full_speed;
  EndpointSet high_speed;
} __attribute__((packed));
static_assert(sizeof(usb_functionfs_descs_head_v2) == 12);
static_assert(offsetof(Descriptors, full_speed) == 20);
static_assert(sizeof(Descriptors) == 20 + 2 * 23);

constexpr char kInterfaceName[] = "odflash virtual drive";

// A string block with one language and one string: the 16-byte header, the language code, then the
// interface name with its terminating NUL, which sizeof counts.
struct Strings {
  usb_functionfs_strings_head header;
  uint16_t language;
  char text[sizeof kInterfaceName];
} __attribute__((packed));
static_assert(sizeof(usb_functionfs_strings_head) == 16);
static_assert(offsetof(Strings, text) == 18);

// Builds the interface and both endpoints for one speed; the IN and OUT descriptors differ only in
// address and direction. iInterface 1 refers to the first string of the string block.
EndpointSet Endpoints(uint16_t max_packet) {
  EndpointSet set{};
  set.interface.bLength = USB_DT_INTERFACE_SIZE;
  set.interface.bDescriptorType = USB_DT_INTERFACE;
  set.interface.bNumEndpoints = 2;
  set.interface.bInterfaceClass = USB_CLASS_MASS_STORAGE;
  set.interface.bInterfaceSubClass = kSubclassScsi;
  set.interface.bInterfaceProtocol = kProtocolBulkOnly;
  set.interface.iInterface = 1;
  set.in.bLength = USB_DT_ENDPOINT_SIZE;
  set.in.bDescriptorType = USB_DT_ENDPOINT;
  set.in.bEndpointAddress = 1 | USB_DIR_IN;
  set.in.bmAttributes = USB_ENDPOINT_XFER_BULK;
  // Descriptor fields go out little-endian whatever the byte order of the machine.
  set.in.wMaxPacketSize = htole16(max_packet);
  set.out = set.in;
  set.out.bEndpointAddress = 2 | USB_DIR_OUT;
  return set;
}

// Writes until everything is out, retrying after a signal; an error, or a write that moves
// nothing, returns false.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

// Closes the descriptor it held before taking over the other's. The other is left at -1 so its
// destructor closes nothing, and self-assignment leaves the descriptor open.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FunctionFsDrive::FunctionFsDrive(std::string mount, BulkOnlyDevice& device,
                                 CommandHook after_command)
    : mount_(std::move(mount)), device_(device), after_command_(std::move(after_command)) {}

// On failure *error names the file or step with the errno text; descriptors already opened stay in
// their members and close with the object.
bool FunctionFsDrive::Start(std::string* error) {
  ep0_ = UniqueFd(open((mount_ + "/ep0").c_str(), O_RDWR));
  if (!ep0_.valid()) {
    *error = mount_ + "/ep0: " + std::strerror(errno);
    return false;
  }
  Descriptors d{};
  d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
  d.header.length = htole32(sizeof d);
  // Three descriptors per speed: the interface and its two endpoints.
  d.full_speed_count = htole32(3);
  d.high_speed_count = htole32(3);
  d.full_speed = Endpoints(64);
  d.high_speed = Endpoints(512);
  if (!WriteAll(ep0_.get(), reinterpret_cast<const uint8_t*>(&d), sizeof d)) {
    *error = std::string("descriptors: ") + std::strerror(errno);
    return false;
  }
  Strings s{};
  s.header.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
  s.header.length = htole32(sizeof s);
  s.header.str_count = htole32(1);
  s.header.lang_count = htole32(1);
  s.language = htole16(0x0409);  // English (United States)
  std::memcpy(s.text, kInterfaceName, sizeof kInterfaceName);
  if (!WriteAll(ep0_.get(), reinterpret_cast<const uint8_t*>(&s), sizeof s)) {
    *error = std::string("strings: ") + std::strerror(errno);
    return false;
  }
  // The endpoint files appear once the descriptors are accepted.
  in_ = UniqueFd(open((mount_ + "/ep1").c_str(), O_RDWR));
  out_ = UniqueFd(open((mount_ + "/ep2").c_str(), O_RDWR));
  if (!in_.valid() || !out_.valid()) {
    *error = mount_ + "/ep1, ep2: " + std::strerror(errno);
    return false;
  }
  return true;
}

void FunctionFsDrive::ServeControl() {
  usb_functionfs_event events[4];
  for (;;) {
    // Each read returns whole events; several may arrive at once, up to four per read here.
    const ssize_t got = read(ep0_.get(), events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    // The thread ends when ep0 fails or reaches end of file.
    if (got <= 0) return;
    for (size_t i = 0; i < static_cast<size_t>(got) / sizeof events[0]; ++i) {
      if (events[i].type != FUNCTIONFS_SETUP) continue;  // bind, enable, disable: nothing to do
      const usb_ctrlrequest& request = events[i].u.setup;
      uint8_t byte = 0;
      // The direction bit of the request type decides how ep0 completes the request: a write
      // answers an IN request, and a read acknowledges an OUT request.
      if ((request.bRequestType & USB_DIR_IN) != 0) {
        if (request.bRequest == kGetMaxLun) {
          (void)!write(ep0_.get(), &byte, 1);  // one logical unit: the highest is 0
        } else {
          (void)!read(ep0_.get(), &byte, 0);  // reading an IN request stalls it
        }
      } else {
        // The reset (kBulkOnlyReset) needs nothing from the device beyond
        // its acknowledgement: no command is in progress between wrappers.
        (void)kBulkOnlyReset;
        (void)!read(ep0_.get(), &byte, 0);
      }
    }
  }
}

bool FunctionFsDrive::ServeOneCommand() {
  // A wrapper is 31 bytes; the larger buffer lets a longer packet arrive whole, so ParseCbw can
  // reject it by its length.
  uint8_t raw[512];
  const ssize_t got = read(out_.get(), raw, sizeof raw);
  if (got < 0) return false;
  CommandBlockWrapper cbw;
  // A packet that is not a valid wrapper is dropped and gets no status wrapper.
  if (!ParseCbw(raw, static_cast<size_t>(got), &cbw)) return true;  // not a wrapper: wait for one

  std::vector<uint8_t> data_out;
  // OUT data is read in full before the command runs, across as many reads as the endpoint needs;
  // a failed or empty read abandons the command.
  if (!cbw.data_in && cbw.data_length > 0) {
    data_out.resize(cbw.data_length);
    size_t have = 0;
    while (have < data_out.size()) {
      const ssize_t n = read(out_.get(), data_out.data() + have, data_out.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
  }
  const BotAnswer answer = device_.Execute(cbw, std::move(data_out));
  // A hung command sends no data and no status; the loop simply goes on to read the next wrapper.
  if (answer.hung) return true;
  // IN data goes before the status wrapper, and its length is always the host's.
  if (!answer.data_in.empty() && !WriteAll(in_.get(), answer.data_in.data(), answer.data_in.size())) {
    return false;
  }
  uint8_t csw[kCswLength];
  WriteCsw(cbw.tag, answer.residue, answer.status, csw);
  if (!WriteAll(in_.get(), csw, sizeof csw)) return false;
  // The hook runs only once the status is out, so it never sees a hung command or one whose answer
  // failed to send.
  if (after_command_) after_command_(cbw, answer);
  return true;
}

void FunctionFsDrive::Serve() {
  // The thread holds this; the object outlives it because Serve's loop never returns.
  std::thread control([this] { ServeControl(); });
  control.detach();  // it ends with the process, blocked in its read
  for (;;) {
    if (!ServeOneCommand()) {
      // The gadget is leaving the bus or the host reset the transport; a
      // short pause keeps a failing endpoint from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace odflash::sim
