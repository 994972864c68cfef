/*
 * Binds the pass-through port to Windows: the device-setup functions are looked up once in
 * SETUPAPI.DLL and kept as generic pointers, cast to their real types only at each call.
 * OpenInterfaceSet takes a snapshot of present CD-ROM interfaces, EnumInterface stores each found
 * record by index, and GetInterfacePath reads that record's device path, so calls must come in
 * that order within one snapshot. Devices opened through OpenDevice are kept open until the object
 * is destroyed, which also destroys the snapshot and frees the library.
 */
#include "scsi/passthrough_win32.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/win32_system_library.h"

// The pass-through record and the device-setup records are bound here with
// their 32-bit layouts (32-bit lengths beside 32-bit pointers): a 64-bit
// program would hand the system records it reads differently.
static_assert(sizeof(void*) == 4, "the Win32 pass-through binding is for 32-bit Windows programs only");

namespace odflash {
namespace {

// {53F56308-B6BF-11D0-94F2-00A0C91EFB8B}: the CD-ROM device interface class.
const GUID kCdromInterfaceClass = {0x53F56308, 0xB6BF, 0x11D0,
                                   {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// Combined, the two flags ask SetupDiGetClassDevsA for device interfaces of the class, limited to
// devices that are present.
constexpr DWORD kDigcfPresent = 0x02;
constexpr DWORD kDigcfDeviceInterface = 0x10;

// The fixed part of the detail record: a 32-bit size and the first character
// of the device path, 5 bytes on the 32-bit system.
constexpr DWORD kDetailFixedSize = 5;
// The path begins right after the 32-bit size field.
constexpr size_t kDetailPathOffset = 4;

constexpr DWORD kFormatBufferChars = 80;

// The device-setup functions, as the 32-bit library exports them.
using GetClassDevsFn = void*(WINAPI*)(const GUID*, const char*, HWND, DWORD);
using EnumInterfacesFn = BOOL(WINAPI*)(void*, void*, const GUID*, DWORD, void*);
using GetInterfaceDetailFn = BOOL(WINAPI*)(void*, void*, void*, DWORD, DWORD*, void*);
using DestroyInfoListFn = BOOL(WINAPI*)(void*);

template <typename Fn>
Fn As(void (*fn)()) {
  return reinterpret_cast<Fn>(fn);
}

// Null when the library does not export `name`; callers keep the pointer untyped until As gives it
// a real signature.
void (*Lookup(HMODULE module, const char* name))() {
  return reinterpret_cast<void (*)()>(::GetProcAddress(module, name));
}

}  // namespace

// The snapshot is destroyed before the library is freed, because its destroy function lives in
// that library.
Win32PassThrough::~Win32PassThrough() {
  CloseInterfaceSet();
  for (OsHandle device : open_devices_) {
    ::CloseHandle(device);
  }
  if (setup_library_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(setup_library_));
  }
}

// Loading is tried only once, but every call rechecks all four pointers, so a library lacking any
// of them stays unusable while its handle is still kept until the destructor.
bool Win32PassThrough::LoadSetupLibrary() {
  if (!setup_tried_) {
    setup_tried_ = true;
    HMODULE module = LoadSystemLibrary("SETUPAPI.DLL");
    if (module != nullptr) {
      setup_library_ = module;
      get_class_devs_ = Lookup(module, "SetupDiGetClassDevsA");
      enum_interfaces_ = Lookup(module, "SetupDiEnumDeviceInterfaces");
      get_interface_detail_ = Lookup(module, "SetupDiGetDeviceInterfaceDetailA");
      destroy_info_list_ = Lookup(module, "SetupDiDestroyDeviceInfoList");
    }
  }
  return get_class_devs_ != nullptr && enum_interfaces_ != nullptr &&
         get_interface_detail_ != nullptr && destroy_info_list_ != nullptr;
}

bool Win32PassThrough::OpenInterfaceSet() {
  // Opening again drops the previous snapshot and its stored records, so indices always refer to
  // the newest set.
  CloseInterfaceSet();
  if (!LoadSetupLibrary()) {
    return false;
  }
  void* set = As<GetClassDevsFn>(get_class_devs_)(&kCdromInterfaceClass, nullptr, nullptr,
                                                  kDigcfPresent | kDigcfDeviceInterface);
  // Null is rejected too, because a null interface_set_ means "no set" to every other method.
  if (set == INVALID_HANDLE_VALUE || set == nullptr) {
    return false;
  }
  interface_set_ = set;
  return true;
}

bool Win32PassThrough::EnumInterface(uint32_t index) {
  if (interface_set_ == nullptr) {
    return false;
  }
  InterfaceData data;
  std::memset(&data, 0, sizeof(data));
  // The library checks this size against its own 28-byte record (checked in the header).
  data.cbSize = sizeof(InterfaceData);
  if (!As<EnumInterfacesFn>(enum_interfaces_)(interface_set_, nullptr, &kCdromInterfaceClass,
                                               index, &data)) {
    return false;
  }
  // The vectors grow to fit the index; skipped indices stay invalid. Example: EnumInterface(2) on
  // empty vectors gives size 3 with valid_[0] and valid_[1] false.
  if (interfaces_.size() <= index) {
    interfaces_.resize(index + 1);
    valid_.resize(index + 1, false);
  }
  interfaces_[index] = data;
  valid_[index] = true;
  return true;
}

bool Win32PassThrough::GetInterfacePath(uint32_t index, std::string* path) {
  if (interface_set_ == nullptr || index >= valid_.size() || !valid_[index]) {
    return false;
  }
  auto detail_fn = As<GetInterfaceDetailFn>(get_interface_detail_);
  InterfaceData* data = &interfaces_[index];
  // First ask for the size of the record, then read it into a buffer of
  // that size whose size field names only the fixed part.
  DWORD required = 0;
  // With no buffer this call only reports the needed size in `required`; its failure result is
  // expected and ignored.
  detail_fn(interface_set_, data, nullptr, 0, &required, nullptr);
  // A size of 4 or less leaves no room for even one path character.
  if (required <= kDetailPathOffset) {
    return false;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[required]);
  if (!buffer) {
    return false;
  }
  std::memset(buffer.get(), 0, required);
  const DWORD fixed = kDetailFixedSize;
  std::memcpy(buffer.get(), &fixed, sizeof(fixed));
  if (!detail_fn(interface_set_, data, buffer.get(), required, nullptr, nullptr)) {
    return false;
  }
  const char* text = buffer.get() + kDetailPathOffset;
  // strnlen bounds the read to the buffer, so a path without a terminator cannot run past its end.
  path->assign(text, strnlen(text, required - kDetailPathOffset));
  return true;
}

void Win32PassThrough::CloseInterfaceSet() {
  if (interface_set_ != nullptr) {
    As<DestroyInfoListFn>(destroy_info_list_)(interface_set_);
    interface_set_ = nullptr;
  }
  interfaces_.clear();
  valid_.clear();
}

OsHandle Win32PassThrough::OpenDevice(const std::string& path) {
  HANDLE device = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  // The handle is kept so the destructor can close it; failure returns null rather than
  // INVALID_HANDLE_VALUE, as the port requires.
  open_devices_.push_back(device);
  return device;
}

bool Win32PassThrough::DeviceIoControl(OsHandle device, uint32_t code, void* buffer,
                                       uint32_t length, uint32_t* returned) {
  DWORD bytes = 0;
  // One buffer serves as input and output, so the driver's status and sense data come back in the
  // caller's record.
  const BOOL ok = ::DeviceIoControl(device, code, buffer, length, buffer, length, &bytes, nullptr);
  if (returned != nullptr) {
    *returned = bytes;
  }
  return ok != FALSE;
}

uint32_t Win32PassThrough::GetLastError() { return ::GetLastError(); }

bool Win32PassThrough::FormatSystemMessage(uint32_t code, std::string* text,
                                           uint32_t* error_of_format) {
  char buffer[kFormatBufferChars] = {};
  // Without IGNORE_INSERTS a text with inserts ("%1 is not ...") would
  // read arguments that were never passed.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, kFormatBufferChars, nullptr);
  if (length == 0) {
    if (error_of_format != nullptr) {
      *error_of_format = ::GetLastError();
    }
    return false;
  }
  // `length` excludes the terminator; any line break in the system text is kept.
  text->assign(buffer, length);
  return true;
}

}  // namespace odflash
