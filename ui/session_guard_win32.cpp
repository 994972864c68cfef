/*
 * Keeps the system awake and refuses session end while a guard thread runs. Begin starts a
 * SessionGuardThread. Its InitInstance sets the thread's execution state and creates a hidden
 * top-level window, passing the thread object as the creation parameter. WindowProc stores that
 * pointer at WM_NCCREATE and uses it to call on_refused_ on the guard thread when
 * WM_QUERYENDSESSION arrives. End quits the thread, whose OnQuitRequest destroys the window and
 * drops the awake requirement.
 */
#include "ui/session_guard_win32.h"

#include <utility>

#include "platform/win32_system_library.h"
#include "ui/app_module_win32.h"

namespace odflash {
namespace {

constexpr char kGuardClassName[] = "odflash.session-guard";
constexpr DWORD kEsContinuous = 0x80000000u;
constexpr DWORD kEsSystemRequired = 0x00000001u;

using SetThreadExecutionStateFn = DWORD(WINAPI*)(DWORD);

// The calling thread's execution state; nothing where the system has no
// such call. The state belongs to the thread and ends with it.
void SetExecutionState(DWORD state) {
  // The lookup runs once per process, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const SetThreadExecutionStateFn set = [] {
    HMODULE kernel = LoadSystemLibrary("KERNEL32.DLL");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<SetThreadExecutionStateFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(kernel, "SetThreadExecutionState")));
  }();
  if (set != nullptr) set(state);
}

}  // namespace

SessionGuardThread::SessionGuardThread(std::function<void()> on_refused)
    : on_refused_(std::move(on_refused)) {}

SessionGuardThread::~SessionGuardThread() { Quit(); }

bool SessionGuardThread::InitInstance() {
  // Continuous plus system-required keeps the system from sleeping for as long as this thread
  // holds the state.
  SetExecutionState(kEsContinuous | kEsSystemRequired);
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &SessionGuardThread::WindowProc;
  window_class.hInstance = AppInstance();
  window_class.lpszClassName = kGuardClassName;
  ::RegisterClassA(&window_class);  // fails harmlessly when registered before
  // A top-level window, never shown: the system asks every top-level window
  // before a session ends.
  window_ = ::CreateWindowExA(0, kGuardClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              AppInstance(), this);
  if (window_ != nullptr) SetLoopDialog(window_);
  return true;
}

void SessionGuardThread::OnQuitRequest() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  window_ = nullptr;
  // Continuous alone clears the system-required state set in InitInstance.
  SetExecutionState(kEsContinuous);
}

LRESULT CALLBACK SessionGuardThread::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  // Messages that come before WM_NCCREATE find no pointer in GWLP_USERDATA; self is then null and
  // they reach DefWindowProc.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<SessionGuardThread*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (message == WM_QUERYENDSESSION) {
    if (self != nullptr && self->on_refused_) self->on_refused_();
    // FALSE refuses the end of the session; the callback is told each time the system asks.
    return FALSE;
  }
  if (message == WM_ENDSESSION) return 0;
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

SessionGuardWin32::~SessionGuardWin32() { End(); }

void SessionGuardWin32::Begin(std::function<void()> on_refused) {
  // A second Begin while guarding is ignored and keeps the first callback.
  if (thread_) return;
  thread_ = std::make_unique<SessionGuardThread>(std::move(on_refused));
  // A thread that failed to start is dropped, so End then does nothing.
  if (!thread_->Start()) thread_.reset();
}

void SessionGuardWin32::End() {
  if (!thread_) return;
  thread_->Quit();
  thread_.reset();
}

}  // namespace odflash
