// Owners of the Win32 handles the user interface creates: each closes its
// handle exactly once, when it goes out of scope.
#pragma once

#include <windows.h>

namespace odflash {

template <typename Handle, typename Traits>
class UniqueWin32Handle {
 public:
  UniqueWin32Handle() = default;
  explicit UniqueWin32Handle(Handle handle) : handle_(handle) {}
  ~UniqueWin32Handle() { Reset(); }
  UniqueWin32Handle(const UniqueWin32Handle&) = delete;
  UniqueWin32Handle& operator=(const UniqueWin32Handle&) = delete;
  UniqueWin32Handle(UniqueWin32Handle&& other) noexcept : handle_(other.Release()) {}
  UniqueWin32Handle& operator=(UniqueWin32Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != Handle(); }
  Handle Release() {
    Handle handle = handle_;
    handle_ = Handle();
    return handle;
  }
  void Reset(Handle handle = Handle()) {
    if (handle_ != Handle()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Handle();
};

struct KernelHandleTraits {
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
struct GdiBrushTraits {
  static void Close(HBRUSH brush) { ::DeleteObject(brush); }
};
struct ModuleTraits {
  static void Close(HMODULE module) { ::FreeLibrary(module); }
};

// Threads and events (never INVALID_HANDLE_VALUE: those calls return null
// on failure).
using KernelHandle = UniqueWin32Handle<HANDLE, KernelHandleTraits>;
using GdiBrush = UniqueWin32Handle<HBRUSH, GdiBrushTraits>;
using LoadedModule = UniqueWin32Handle<HMODULE, ModuleTraits>;

}  // namespace odflash
