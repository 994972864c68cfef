// Restarting the machine after a successful update.
#pragma once

#include "app/logic/shutdown_services.h"

namespace odflash {

constexpr char kShutdownMessage[] =
    "Click on the main window and press \t\t the Escape key to cancel shutdown.";

// On Windows NT (the device layer chose pass-through) RestartSystemNT; on
// Windows 95/98/Me ExitWindowsEx(EWX_REBOOT, 0) and its result. Non-zero
// when the restart was set going.
int RestartSystem(ShutdownServices& services, bool pass_through);

// Enables the shutdown privilege, requests the shutdown with restart,
// disables the privilege again and calls ExitWindowsEx(EWX_REBOOT,
// 0xFFFFFFFF): 1. 0 when a step fails, before any shutdown request when the
// privilege could not be enabled.
int RestartSystemNT(ShutdownServices& services);

}  // namespace odflash
