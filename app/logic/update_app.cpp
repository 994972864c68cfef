#include "app/logic/update_app.h"

#include <utility>

namespace odflash {

CUpdateApp::CUpdateApp(AppPorts ports) : ports_(std::move(ports)) {}

CUpdateApp::~CUpdateApp() {
  // The early exits leave the debug window's thread running; it must have
  // stopped before the log object it writes to goes.
  EndDebugThread();
  CloseEvents();
}

bool CUpdateApp::InitInstance() {
  ports_.ui.controls.InitControls();

  if (ports_.host.AnotherInstanceRuns(kInstanceMutexName)) return false;

  std::vector<std::string> arguments = ports_.host.Arguments();
  // Argument 0 as the launcher wrote it names the log file; the package is
  // read through the module's real path later.
  m_strLogPath = LogPathFromProgramPath(arguments.empty() ? std::string() : arguments[0]);
  m_CommandLine = ParseCommandLine(
      arguments, [this](const std::string& text) { return ports_.host.UpperCase(text); });
  if (m_CommandLine.has_first && !StartLogging()) return false;

  m_nDrives = ports_.transport.InitScsiTransport();
  if (m_nDrives == 0) {
    ShowMessage(std::string(kMessagePrefix) + kNoDriveText, kMessageTypeError, kIconNoDrive);
    return false;
  }
  return RunUpdateSequence();
}

bool CUpdateApp::StartLogging() {
  switch (m_CommandLine.log_mode) {
    case LogMode::kNone:
      return true;
    case LogMode::kBadParameter:
      ports_.ui.message_box.ShowMessageBox(kParameterIncorrect, kMbOk);
      return false;
    case LogMode::kFile:
      // A file that cannot be created is reported by the log object; the
      // run goes on.
      m_pLog = std::make_unique<CLogFile>(m_strLogPath, ports_.log_files, ports_.ui.message_box);
      return true;
    case LogMode::kScreen: {
      m_hStartEvent = ports_.kernel.CreateAutoResetEvent();
      m_pLog = std::make_unique<CLogFile>();
      OsHandle started = m_hStartEvent;
      Kernel& kernel = ports_.kernel;
      m_bDebugThread = ports_.ui.debug_window.Start(
          m_pLog.get(), [&kernel, started] { kernel.SetEvent(started); });
      // The window's thread signals also when its window failed, so this
      // wait ends; a thread that never started never signals.
      if (m_bDebugThread) kernel.WaitForEvent(started, kWaitInfinite);
      kernel.CloseEvent(m_hStartEvent);
      m_hStartEvent = nullptr;
      return true;
    }
  }
  return true;
}

void CUpdateApp::ShowMessage(const std::string& text, int type, unsigned icon_id) {
  ports_.ui.message_dialog.ShowMessageDialog(text, type, icon_id);
}

void CUpdateApp::EndDebugThread() {
  if (!m_bDebugThread) return;
  ports_.ui.debug_window.End();
  m_bDebugThread = false;
  if (m_pLog != nullptr) m_pLog->DetachWindow();
}

void CUpdateApp::CloseEvents() {
  if (m_hStartEvent != nullptr) ports_.kernel.CloseEvent(m_hStartEvent);
  if (m_hReadyEvent != nullptr) ports_.kernel.CloseEvent(m_hReadyEvent);
  m_hStartEvent = nullptr;
  m_hReadyEvent = nullptr;
}

}  // namespace odflash
