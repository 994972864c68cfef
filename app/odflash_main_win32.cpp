// The updater's entry point: binds every seam to Win32 and runs the one
// update attempt of this process. The application object never creates a
// main window, so the process ends as soon as InitInstance returns.
#include <windows.h>

#include "app/logic/update_app.h"
#include "app/logic/win32_app_host.h"
#include "app/logic/win32_shutdown_services.h"
#include "app/logic/win32_signature_trust.h"
#include "platform/win32_kernel.h"
#include "scsi/aspi_library_win32.h"
#include "scsi/passthrough_win32.h"
#include "scsi/scsi_transport.h"
#include "ui/front_end_win32.h"
#include "ui/logic/win32_log_file_system.h"
#include "ui/session_guard_win32.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  // Declared first so that every window, thread and library of the front end
  // outlives the application object that drives them.
  odflash::Win32FrontEnd ui;
  odflash::Win32Kernel kernel;
  odflash::Win32AspiLibrary aspi;
  odflash::Win32PassThrough pass_through;
  odflash::ScsiTransport transport(kernel, aspi, pass_through, ui.message_box());
  odflash::Win32AppHost host;
  odflash::Win32ShutdownServices shutdown;
  odflash::Win32LogFileSystem log_files;
  odflash::SessionGuardWin32 session_guard;

  odflash::AppPorts ports{kernel, host, transport, shutdown, log_files, ui.Ports()};
  ports.session_guard = &session_guard;
  odflash::Win32SignatureTrust signature_trust;
  ports.signature_trust = &signature_trust;
  odflash::CUpdateApp app(ports);
  app.InitInstance();
  return 0;
}
