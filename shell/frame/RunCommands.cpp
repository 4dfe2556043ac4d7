// The main window's run commands: Full Run, Preview Run and Stop, what a
// run's messages do there, and the end of a run.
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
    "(By default, they are in the folder of the source images, with the suffix \"cropped\" appended to their "
    "file names.)";
const char kMemoryNoticeText[] = "All images have been closed to free some memory space needed to execute the project.";

// How often the main window looks whether the worker has ended.
constexpr int kRunWatchMs = 25;

}  // namespace

void CMainFrame::InstallRunHandlers() {
  m_handlers[kCmdFullRun] = [this] { OnFullRun(); };
  m_handlers[kCmdPreviewRun] = [this] { OnPreviewRun(); };
  m_handlers[kCmdStopRunning] = [this] { OnStop(); };
  m_runSink->SetResultHandler([this](std::unique_ptr<CRasterImage> result) {
    return ShowResultWindow(false, std::move(result)) ? g_errorStatus.SuccessValue() : g_errorStatus.FailureValue();
  });
  connect(m_runSink.get(), &GuiRunSink::stopped, this, [this] { UpdateCommandStates(); });
  connect(m_runSink.get(), &GuiRunSink::done, this, [this] { OnRunDone(); });
  connect(m_runSink.get(), &GuiRunSink::flagsChanged, this, [this] { RefreshImageViews(); });
  m_runWatch = new QTimer(this);
  m_runWatch->setInterval(kRunWatchMs);
  connect(m_runWatch, &QTimer::timeout, this, [this] {
    if (m_runs.IsRunActive()) return;
    m_runWatch->stop();
    m_runs.Join();
    UpdateCommandStates();
  });
}

bool CMainFrame::RunIdle() const {
  return g_stopRequested.load() == 1 && g_stopAcknowledged.load() == 1 && !m_runs.IsRunActive();
}

void CMainFrame::OnFullRun() {
  if (g_project.m_type == kTypeNone || !RunIdle()) return;
  if (!ValidateProjectForRun(g_project, true)) return;
  StartRun();
}

void CMainFrame::OnPreviewRun() {
  if (g_project.m_type == kTypeNone || !RunIdle()) return;
  if (!ValidateProjectForRun(g_project, true)) return;
  // Set only for a run that starts now, which takes it over: a refused start
  // must not leave it for the next Full Run or the saved project.
  g_project.m_bPreview = 1;
  if (!StartRun()) g_project.m_bPreview = 0;
}

bool CMainFrame::StartRun() {
  if (m_projectFrame && (m_projectFrame->isHidden() || m_projectFrame->isMinimized())) {
    m_projectFrame->showNormal();
    m_mdi->setActiveSubWindow(m_projectFrame);
  }
  if (TotalImageMegabytes() <= kRunMemoryMegabytes) {
    // A result can be made again: its window goes without a question.
    CloseResultWindow();
  } else {
    const bool sourceWindowOpen = !m_imageDocs.empty();
    CloseAllImageWindows();
    if (sourceWindowOpen) ShowMemoryNotice();
  }
  m_statusBar->ShowRunPane();
  if (!m_runs.StartAsync(m_runSink.get())) {
    m_statusBar->HideRunPane();
    UpdateCommandStates();
    // A worker the system would not make has left its reason.
    g_errorStatus.Report();
    return false;
  }
  m_runWatch->start();
  UpdateCommandStates();
  return true;
}

void CMainFrame::ShowMemoryNotice() {
  if (m_memoryNotice) m_memoryNotice->close();
  auto* notice = new QLabel(kMemoryNoticeText, this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->setAttribute(Qt::WA_ShowWithoutActivating);
  notice->setFrameStyle(QFrame::Box | QFrame::Plain);
  notice->setMargin(12);
  notice->adjustSize();
  notice->move(geometry().center() - notice->rect().center());
  auto* timer = new QTimer(notice);
  timer->setObjectName("MemoryNoticeTimer");
  timer->setSingleShot(true);
  timer->setInterval(kMemoryNoticeMs);
  connect(timer, &QTimer::timeout, notice, &QWidget::close);
  timer->start();
  notice->show();
  m_memoryNotice = notice;
}

void CMainFrame::OnStop() {
  RunController::RequestStop();
  m_statusBar->RepaintNow();
  UpdateCommandStates();
}

void CMainFrame::WaitForRunEnd() {
  if (m_runs.IsRunActive()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kRunWatchMs);
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (!m_runs.IsRunActive()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  m_runs.Join();
  UpdateCommandStates();
}

void CMainFrame::OnRunDone() {
  if (g_batchMode.load()) return;
  raise();
  activateWindow();
  switch (g_runProject.m_type) {
    case kTypeLensWizard2:
    case kTypeLensWizard3: {
      // The lens is the one the run found, in the working copy; the current
      // project keeps its own.
      ShellDialogs& dialogs = GetShellDialogs();
      if (!dialogs.ShowLensWizardResult(this, g_runProject)) break;
      std::string name, description;
      if (!dialogs.SaveStockLens(this, g_runProject, name, description)) break;
      g_runProject.SaveStockLens(g_runProject.Lens(), name, description);
      break;
    }
    case kTypeCropping: GetNotifier().ShowMessage(kCroppedText, Notifier::Icon::Information); break;
    default:
      GetNotifier().ShowMessage(g_runProject.m_bPreview ? kPreviewDoneText : kRunDoneText, Notifier::Icon::Information);
      break;
  }
  UpdateCommandStates();
}

const CRasterImage* CMainFrame::GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) {
  owned.reset();
  if (index < 0 || index >= g_runProject.GetImageCount()) return nullptr;
  if (CImageDoc* doc = DocumentFor(g_project.GetImage(index)); doc && doc->Bitmap().Data()) return &doc->Bitmap();
  WorkingCopyBitmaps fromFiles;
  return fromFiles.GetImageBitmap(index, owned);
}

}  // namespace rovane
