// The second half of InitInstance: the package check, the drives, the last
// checks, the selection dialog, the update in one of its two modes, the
// result and the restart offer.
#include <cstdio>

#include "app/logic/progress_window_sink.h"
#include "app/logic/system_restart.h"
#include "app/logic/update_app.h"
#include "package/bounded_file.h"
#include "package/memory_file.h"
#include "package/package_extent.h"
#include "package/package_reader.h"

namespace odflash {
namespace {

std::string FormatCannotOpen(const std::string& path) {
  int length = std::snprintf(nullptr, 0, kCannotOpenFormat, path.c_str());
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), kCannotOpenFormat, path.c_str());
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

const char* FlashStageText(uint8_t code) {
  switch (code) {
    case FLASH_COMPARE_ERROR: return " BIOS DATA COMPARE ERROR!!";
    case FLASH_WRITE_ERROR: return " BUFFER WRITE ERROR!!";
    case FLASH_READ_ERROR: return " BUFFER READ ERROR!!";
    case FLASH_UPDATE_ERROR: return " BIOS UPDATE ERROR!!";
    default: return "";
  }
}

bool CUpdateApp::CheckPackage() {
  // The module's real path: a program started without its extension, or
  // through the search path, still finds its own file.
  std::string module_path = ports_.host.ModulePath();
  m_PackageFile = ports_.host.OpenReadableFile(module_path);
  if (m_PackageFile == nullptr || !m_PackageFile->IsOpen()) {
    m_PackageFile.reset();
    ShowMessage(std::string(kMessagePrefix) + FormatCannotOpen(module_path), kMessageTypeError,
                kIconNoDrive);
    return false;
  }

  uint32_t word_sum = 0;
  // A failed read ends the run silently, with the file left open.
  if (!ReadWholeFileAndSum(*m_PackageFile, &m_pFileData, &word_sum)) return false;

  // A signed file: the package ends where the certificate table begins, and
  // the words signing rewrote count as 0 (package_extent.h). The headers are
  // read from the copy in memory.
  MemoryFile copy(m_pFileData.data(), m_pFileData.size());
  PackageExtent extent;
  bool sound = FindPackageExtent(copy, &extent);
  const bool is_signed = extent.signature == SignatureState::kSigned;
  if (sound && is_signed) word_sum = PackageWordSum(m_pFileData.data(), m_pFileData.size(), extent);
  sound = sound && word_sum == 0 && extent.length % kWordSize == 0;
  if (sound) {
    BoundedFile package(*m_PackageFile, extent.length);
    m_nImages = CountImages(package);
    sound = m_nImages != kPackageDamaged && LoadImageTable(package, m_Images, m_nImages);
  }
  if (sound && is_signed && ports_.signature_trust != nullptr) {
    const TrustResult trust = ports_.signature_trust->VerifyFile(module_path);
    if (m_pLog != nullptr) m_pLog->WriteLine(TrustLogLine(trust));
    sound = trust.verdict != TrustVerdict::kAltered;
  }
  if (!sound) {
    m_nImages = 0;
    m_PackageFile->Close();
    ShowMessage(std::string(kDamagedFileText) + kGetNewOneText, kMessageTypeError, kIconError);
    return false;
  }
  return true;
}

bool CUpdateApp::RunUpdateSequence() {
  if (!CheckPackage()) return false;

  m_pDrives.assign(static_cast<size_t>(m_nDrives), DriveInfo());
  IdentifyDrives(ports_.transport, m_pDrives.data(), m_nDrives);

  UpdateDlgContext context(m_pDrives.data(), m_nDrives, m_Images, m_nImages, m_nListDrive,
                           m_nCurDrive, m_strNewVersion, ports_.transport,
                           ports_.ui.message_box);
  CUpdateDlg dialog(context);
  dialog.m_strCmdLine = m_CommandLine.first;

  int matches = CountAllMatches(m_pDrives.data(), m_nDrives, m_Images, m_nImages);

  if (m_nDrives == 1 && !CheckDosOnlyModel(m_pDrives[0], ports_.ui.message_box)) return false;
  if (matches == 0) {
    m_PackageFile->Close();
    ShowMessage(std::string(kMessagePrefix) + kModelMismatchText, kMessageTypeError, kIconError);
    return false;
  }
  if (ports_.ui.selection_dialog.DoModal(dialog) == kIdCancel) return false;

  m_pSafeguard = std::make_unique<UpdateSafeguard>(ports_.transport, ports_.session_guard, m_pLog.get());
  if (m_CommandLine.main_thread_update) {
    RunOnMainThread();
  } else {
    RunThreeThreads();
  }
  ReportResult();
  return true;
}

uint8_t CUpdateApp::RunFlash(ProgressSink* sink) {
  CommandExecutor& executor =
      m_pSafeguard != nullptr ? static_cast<CommandExecutor&>(*m_pSafeguard) : ports_.transport;
  FlashContext context(*m_PackageFile, executor, ports_.kernel);
  context.m_Images = m_Images;
  context.m_nImages = m_nImages;
  context.m_strNewVersion = m_strNewVersion;
  context.m_pProgress = sink;
  if (m_CommandLine.has_first) context.firstArgument = m_CommandLine.first_raw;
  context.m_dProgress = m_dProgress;
  context.m_nProgressRange = m_nProgressRange;
  uint8_t result = ports_.flash(context);
  m_strStatus = context.m_strStatus;
  m_dProgress = context.m_dProgress;
  return result;
}

void CUpdateApp::RunOnMainThread() {
  // No progress window: the engine shows no status lines.
  m_nFlashResult = RunFlash(nullptr);
  // The result is known; the log's window goes next.
  m_pSafeguard->End();
  EndDebugThread();
}

void CUpdateApp::FlashThreadProc() {
  ports_.kernel.WaitForEvent(m_hStartEvent, kWaitInfinite);
  ProgressWindowSink sink(ports_.ui.progress_window);
  m_nFlashResult = RunFlash(ports_.ui.progress_window.HasControls() ? &sink : nullptr);
  // Publishes m_nFlashResult (and the engine's state) to the main thread.
  m_bFlashDone.store(true, std::memory_order_release);
}

void CUpdateApp::RunThreeThreads() {
  Kernel& kernel = ports_.kernel;
  ProgressWindowPort& window = ports_.ui.progress_window;
  m_hStartEvent = kernel.CreateAutoResetEvent();
  m_hReadyEvent = kernel.CreateAutoResetEvent();

  OsHandle ready = m_hReadyEvent;
  bool window_started =
      window.Start(m_nProgressRange, [&kernel, ready] { kernel.SetEvent(ready); });
  std::unique_ptr<WorkerThread> flash_thread =
      ports_.host.StartThread([this] { FlashThreadProc(); });

  // The engine starts only once the window's controls are published. A
  // window thread that could not start never signals; the update runs
  // without it.
  if (window_started) kernel.WaitForEvent(m_hReadyEvent, kWaitInfinite);
  kernel.SetEvent(m_hStartEvent);
  if (flash_thread == nullptr) FlashThreadProc();  // no worker: run it here

  RunBlinkLoop(kernel, window,
               [this] { return m_bFlashDone.load(std::memory_order_acquire); });

  window.End();
  if (flash_thread != nullptr) flash_thread->Join();
  m_pSafeguard->End();  // the result is known
  CloseEvents();
}

void CUpdateApp::ReportResult() {
  ports_.ui.progress_window.DestroyWindow();
  m_PackageFile->Close();
  if (m_nFlashResult == FLASH_OK) {
    if (ports_.ui.message_dialog.ShowMessageDialog(kSuccessText, kMessageTypeFinish,
                                                   kIconSuccess) == kIdOk) {
      RestartSystem(ports_.shutdown, ports_.transport.pass_through());
    }
    return;
  }
  ShowMessage(std::string(kMessagePrefix) + FlashStageText(m_nFlashResult), kMessageTypeError,
              kIconError);
}

void RunBlinkLoop(Kernel& kernel, ProgressWindowPort& window, const std::function<bool()>& done) {
  bool visible_next = true;
  while (!done()) {
    if (visible_next) {
      window.SetColorCode(kWarningColorOn);
      window.SetWarningText(kWarningText);
      kernel.Sleep(kBlinkOnMs);
    } else {
      window.SetColorCode(kWarningColorOff);
      window.SetWarningText(kWarningText);
      kernel.Sleep(kBlinkOffMs);
    }
    visible_next = !visible_next;
  }
}

}  // namespace odflash
