// The application object: the program's only driver. InitInstance runs the
// whole job on the main thread, from the single-instance check to the result
// message, and returns FALSE on every early exit, TRUE once an update has
// been attempted; the process ends either way.
//
// Everything it needs from the platform and the windows comes in through
// AppPorts, so the same code runs in odflash.exe (Win32 bindings) and in the
// native tests (fakes, virtual drives, a scripted UI).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/logic/app_host.h"
#include "app/logic/command_line.h"
#include "app/logic/shutdown_services.h"
#include "app/logic/signature_trust.h"
#include "app/logic/update_safeguard.h"
#include "flash/flash_engine.h"
#include "package/drive_identity.h"
#include "package/package_format.h"
#include "platform/kernel_port.h"
#include "platform/readable_file.h"
#include "scsi/scsi_transport.h"
#include "ui/logic/log_file.h"
#include "ui/logic/session_guard_port.h"
#include "ui/logic/ui_ports.h"
#include "ui/logic/update_dlg_logic.h"

namespace odflash {

constexpr char kInstanceMutexName[] = "ROREV";

// Texts of the messages that end a run.
constexpr char kMessagePrefix[] = "\r\n";
constexpr char kNoDriveText[] = "CD-ROM/RW drive not found!!";
constexpr char kCannotOpenFormat[] = "Can't Open %s ";
constexpr char kDamagedFileText[] = "\r\nThis file maybe damage ";
constexpr char kGetNewOneText[] = "please get new one!";
constexpr char kModelMismatchText[] = "Model name is mismatch!!";
constexpr char kWarningText[] =
    "WARNING!! THIS PROGRAM IS PROCESSING. PLESASE DON'T TURN POWER OFF";
constexpr char kSuccessText[] =
    "\nThe firmware of drive has been updated already."
    "\nIf you do not reboot your computer, the device"
    "\ndriver of CD-ROM/RW drive may not work properly."
    "\nPlease reboot your computer.";

// The stage text the failure message adds for a flash result code; empty
// for codes outside 1 to 4.
const char* FlashStageText(uint8_t code);

// The blink phases of the warning line.
constexpr uint32_t kBlinkOnMs = 1000;
constexpr uint32_t kBlinkOffMs = 500;

// Runs the flash engine; production passes FlashImage.
using FlashFunction = std::function<uint8_t(FlashContext&)>;

// Everything the application object drives. The owner (the program's entry
// point, or a test) keeps each object alive longer than the CUpdateApp.
struct AppPorts {
  Kernel& kernel;
  AppHost& host;
  ScsiTransport& transport;
  ShutdownServices& shutdown;
  LogFileSystem& log_files;
  UiPorts ui;
  FlashFunction flash = FlashImage;
  // Keeps the system up while the drive is written; null: none.
  SessionGuardPort* session_guard = nullptr;
  // Checks the program's own signature when its file is signed; null: the
  // signature is not checked.
  SignatureTrustPort* signature_trust = nullptr;
};

class CUpdateApp {
 public:
  explicit CUpdateApp(AppPorts ports);
  // Ends a debug-window thread that is still running (the early exits leave
  // it running) before the log object goes.
  ~CUpdateApp();
  CUpdateApp(const CUpdateApp&) = delete;
  CUpdateApp& operator=(const CUpdateApp&) = delete;

  // The whole run. FALSE on every early exit, TRUE once an update ran.
  bool InitInstance();

  // The flash thread's body: waits for the start event, runs the engine
  // with the progress window's status line and bar, stores the result and
  // then raises m_bFlashDone.
  void FlashThreadProc();

  // --- shared run-time state ---
  // The log object: file mode for "/LOG" "FILE", window mode for "/LOG"
  // "SCR"; null otherwise.
  std::unique_ptr<CLogFile> m_pLog;
  // Whether the debug window's thread runs.
  bool m_bDebugThread = false;
  int m_nDrives = 0;
  int m_nImages = 0;
  int m_nListDrive[kMaxListDrives] = {};
  int m_nCurDrive = 0;
  uint8_t m_nFlashResult = 0;
  // Written once by the flash thread (release) after m_nFlashResult; polled
  // by the main thread (acquire) between blink phases.
  std::atomic<bool> m_bFlashDone{false};
  // The whole package file, read for the checksum.
  std::vector<uint8_t> m_pFileData;
  std::vector<DriveInfo> m_pDrives;
  ImageEntry m_Images[kMaxImages];
  // The program's own file, open from the package check to the end of the
  // update; null until opened.
  std::unique_ptr<ReadableFile> m_PackageFile;
  std::string m_strNewVersion;
  OsHandle m_hStartEvent = nullptr;
  OsHandle m_hReadyEvent = nullptr;
  double m_dProgress = 0.0;
  int m_nProgressRange = kDefaultProgressRange;
  // The last status line the engine formatted.
  std::string m_strStatus;

  // Between the engine and the device layer during the update.
  std::unique_ptr<UpdateSafeguard> m_pSafeguard;

  // What start-up derived (kept for the tests and the log modes).
  std::string m_strLogPath;
  CommandLine m_CommandLine;

 private:
  bool StartLogging();
  void ShowMessage(const std::string& text, int type, unsigned icon_id);
  // The second half of InitInstance: package, drives, checks, selection,
  // update, result.
  bool RunUpdateSequence();
  bool CheckPackage();
  void RunOnMainThread();
  void RunThreeThreads();
  uint8_t RunFlash(ProgressSink* sink);
  void CloseEvents();
  void EndDebugThread();
  void ReportResult();

  AppPorts ports_;
};

// The main thread's part of normal mode: before each phase test `done` and
// leave once it is true; phases alternate colour code 4 with a 1000 ms
// sleep and colour code 3 with a 500 ms sleep, starting with 4, each
// setting the warning text again.
void RunBlinkLoop(Kernel& kernel, ProgressWindowPort& window, const std::function<bool()>& done);

}  // namespace odflash
