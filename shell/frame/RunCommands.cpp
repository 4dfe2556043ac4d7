/*
 * Starts full and preview runs on a worker, stops them, and reports when they end. A run's
 * finished image reaches the main window's result window through the run sink's result handler.
 * Once a run starts, a timer polls the worker until it is no longer active, then joins it and
 * refreshes the command states. WaitForRunEnd does the same wait synchronously in a nested event
 * loop.
 */
#include "shell/frame/RunCommands.h"

#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QTimer>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/ImageDoc.h"
#include "shell/batch/RunControl.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

namespace {

const char kRunDoneText[] = "The execution was successfully completed!";
const char kPreviewDoneText[] =
    "The preview execution was successfully completed!\n"
    "Press the \"Full Run\" button to execute the project at full resolution.";
const char kCroppedText[] =
    "The images have been successfully cropped!\n"
    "The cropped images have been saved on the hard disk.\n"
    "(By default, they are in the folder of the source images, with a blank and the suffix \"Cropped\" "
    "appended to their file names: map.tif gives \"map Cropped.tif\".)";
const char kMemoryNoticeText[] = "All images have been closed to free some memory space needed to execute the project.";

// How often the main window looks whether the worker has ended.
constexpr int kRunWatchMs = 25;

}  // namespace

RunCommands::RunCommands(CMainFrame& frame) : CommandGroup(frame, {kCmdFullRun, kCmdPreviewRun, kCmdStopRunning}) {
  Handle(kCmdFullRun, [this] { OnFullRun(); });
  Handle(kCmdPreviewRun, [this] { OnPreviewRun(); });
  Handle(kCmdStopRunning, [this] { OnStop(); });
  // The handler turns ShowResultWindow's bool into the status values the sink expects. A run
  // result opens marked as modified.
  m_frame.m_runSink->SetResultHandler([this](std::unique_ptr<CRasterImage> result) {
    return m_frame.ShowResultWindow(false, std::move(result)) ? g_errorStatus.SuccessValue()
                                                              : g_errorStatus.FailureValue();
  });
  QObject::connect(m_frame.m_runSink.get(), &GuiRunSink::stopped, &m_frame, [this] { m_frame.UpdateCommandStates(); });
  QObject::connect(m_frame.m_runSink.get(), &GuiRunSink::done, &m_frame, [this] { OnRunDone(); });
  QObject::connect(m_frame.m_runSink.get(), &GuiRunSink::flagsChanged, &m_frame,
                   [this] { m_frame.RefreshImageViews(); });
  // The timer is started only by StartRun. On the first tick after the worker ends, it stops
  // itself, joins the worker and updates the commands.
  m_runWatch = new QTimer(&m_frame);
  m_runWatch->setInterval(kRunWatchMs);
  QObject::connect(m_runWatch, &QTimer::timeout, &m_frame, [this] {
    if (m_frame.m_runs.IsRunActive()) return;
    m_runWatch->stop();
    m_frame.m_runs.Join();
    m_frame.UpdateCommandStates();
  });
}

void RunCommands::OnFullRun() {
  // Ignored when there is no project or a run is still active, and when the project fails
  // validation.
  if (g_project.m_type == kTypeNone || !m_frame.RunIdle()) return;
  if (!ValidateProjectForRun(g_project, true)) return;
  StartRun();
}

void RunCommands::OnPreviewRun() {
  if (g_project.m_type == kTypeNone || !m_frame.RunIdle()) return;
  if (!ValidateProjectForRun(g_project, true)) return;
  // Set only for a run that starts now, which takes it over: a refused start
  // must not leave it for the next Full Run or the saved project.
  g_project.m_bPreview = 1;
  if (!StartRun()) g_project.m_bPreview = 0;
}

bool RunCommands::StartRun() {
  // A hidden or minimized project window is shown and activated, so the run's progress is on
  // screen.
  if (m_frame.m_projectFrame && (m_frame.m_projectFrame->isHidden() || m_frame.m_projectFrame->isMinimized())) {
    m_frame.m_projectFrame->showNormal();
    m_frame.m_mdi->setActiveSubWindow(m_frame.m_projectFrame);
  }
  // If the images fit in kRunMemoryMegabytes, only the result window closes. Otherwise every image
  // window closes, and the notice appears only if source windows were open.
  if (m_frame.TotalImageMegabytes() <= kRunMemoryMegabytes) {
    // A result can be made again: its window goes without a question.
    m_frame.CloseResultWindow();
  } else {
    const bool sourceWindowOpen = !m_frame.m_imageDocs.empty();
    m_frame.CloseAllImageWindows();
    if (sourceWindowOpen) ShowMemoryNotice();
  }
  m_frame.m_statusBar->ShowRunPane();
  // The run pane is shown before the start and hidden again if the worker cannot be started.
  if (!m_frame.m_runs.StartAsync(m_frame.m_runSink.get())) {
    m_frame.m_statusBar->HideRunPane();
    m_frame.UpdateCommandStates();
    // A worker the system would not make has left its reason.
    g_errorStatus.Report();
    return false;
  }
  m_runWatch->start();
  m_frame.UpdateCommandStates();
  return true;
}

void RunCommands::ShowMemoryNotice() {
  // A notice still on screen is closed before the new one is shown.
  if (m_memoryNotice) m_memoryNotice->close();
  auto* notice =
      new QLabel(kMemoryNoticeText, &m_frame, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->setAttribute(Qt::WA_ShowWithoutActivating);
  notice->setFrameStyle(QFrame::Box | QFrame::Plain);
  notice->setMargin(12);
  notice->adjustSize();
  notice->move(m_frame.geometry().center() - notice->rect().center());
  // The timer belongs to the notice and closes it after kMemoryNoticeMs.
  auto* timer = new QTimer(notice);
  timer->setObjectName("MemoryNoticeTimer");
  timer->setSingleShot(true);
  timer->setInterval(kMemoryNoticeMs);
  QObject::connect(timer, &QTimer::timeout, notice, &QWidget::close);
  timer->start();
  notice->show();
  m_memoryNotice = notice;
}

void RunCommands::OnStop() {
  // Stopping only asks the worker to end. The watch timer joins it once it has stopped.
  RunController::RequestStop();
  m_frame.m_statusBar->RepaintNow();
  m_frame.UpdateCommandStates();
}

void RunCommands::WaitForRunEnd() {
  if (m_frame.m_runs.IsRunActive()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kRunWatchMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!m_frame.m_runs.IsRunActive()) loop.quit();
    });
    poll.start();
    // User input is held back while waiting, so no command can start until the run ends. Timers
    // and other events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // Join runs even when no run was active.
  m_frame.m_runs.Join();
  m_frame.UpdateCommandStates();
}

void RunCommands::OnRunDone() {
  // Batch mode shows no messages and raises no window.
  if (g_batchMode.load()) return;
  m_frame.raise();
  m_frame.activateWindow();
  // The messages follow g_runProject, the working copy the run used, so a preview is reported as a
  // preview.
  switch (g_runProject.m_type) {
    case kTypeLensWizard2:
    case kTypeLensWizard3: {
      // The lens is the one the run found, in the working copy; the current
      // project keeps its own.
      ShellDialogs& dialogs = GetShellDialogs();
      // Declining the wizard's result, or cancelling the save dialog, stores no stock lens.
      if (!dialogs.ShowLensWizardResult(&m_frame, g_runProject)) break;
      std::string name, description;
      if (!dialogs.SaveStockLens(&m_frame, g_runProject, name, description)) break;
      g_runProject.SaveStockLens(g_runProject.Lens(), name, description);
      break;
    }
    case kTypeCropping: GetNotifier().ShowMessage(kCroppedText, Notifier::Icon::Information); break;
    default:
      GetNotifier().ShowMessage(g_runProject.m_bPreview ? kPreviewDoneText : kRunDoneText, Notifier::Icon::Information);
      break;
  }
  m_frame.UpdateCommandStates();
}

}  // namespace rovane
