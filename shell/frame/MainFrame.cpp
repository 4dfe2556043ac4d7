/*
 * The main window makes its command groups first, then builds the tool bar, both menu sets and the
 * two popup menus from the actions in m_actions. MakeToolBar and MakeMenus index that map, so they
 * must run after MakeCommands. A command runs only through a handler installed with
 * SetCommandHandler. RunGuarded calls it, reports out of memory, and then recomputes each action's
 * enabled and checked state from CurrentState. m_closing stops those updates once closing has
 * begun. The destructor stops and joins any run, cuts the windows' connections, and deletes the
 * image windows before the others.
 */
#include "shell/frame/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <new>

#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/FlagTool.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImageView.h"
#include "imagewin/StatusBarWidget.h"
#include "imagewin/WindowFit.h"
#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/HelpService.h"
#include "shell/frame/HelpCommands.h"
#include "shell/frame/ImageCommands.h"
#include "shell/frame/LayoutCommands.h"
#include "shell/frame/LockIndicators.h"
#include "shell/frame/ProjectCommands.h"
#include "shell/frame/RunCommands.h"
#include "shell/frame/ScannerCommands.h"
#include "shell/frame/SchedulerCommands.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

namespace {

// Out of memory in a command: said once, and the program goes on.
void ShowMemoryException(QWidget* parent) {
  QMessageBox box(QMessageBox::Warning, "Attention!", "CMemoryException", QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_mdi(new QMdiArea(this)) {
  auto* bar = new CZelStatusBarWidget(this);
  setStatusBar(bar);
  // The indicators take the bar as their QObject parent, so the bar owns them and the window keeps
  // no pointer.
  new LockIndicators(*bar);
  m_statusBar = bar;
  m_runSink = std::make_unique<GuiRunSink>(*bar);
  m_runSink->SetOutOfMemoryHandler([this] { ShowMemoryException(this); });
  setObjectName("MainFrame");
  // Image windows edit flags.
  SetImageViewToolFactory([](CImageView& view) { return std::make_unique<CFlagTool>(view); });
  // Which flags show, and which may move, follows the options.
  connect(&m_project, &ProjectDocument::optionsChanged, this, [this] {
    // Some image documents may have no view, so those are skipped.
    for (CImageDoc* d : m_imageDocs)
      if (d->View()) d->View()->LoadFlagIcons();
  });
  setWindowTitle("Orvanta Kelvaro");
  setWindowIcon(ProgramIcon());
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setBackground(QColor(128, 128, 128));
  setCentralWidget(m_mdi);
  setAcceptDrops(true);
  // Because the window area refuses drops, drags over it reach this window's drag and drop
  // handlers.
  m_mdi->setAcceptDrops(false);
  statusBar()->showMessage("Ready");
  MakeCommands();
  MakeToolBar();
  MakeMenus();
  // The window starts with the menus for no open project.
  ShowMenusFor(false);
  HelpService::SetContext(this, kHelpMainWindow);
  HelpService::SetContext(statusBar(), kHelpStatusBar);
  // A change of active window can change which commands apply and what the title shows.
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] {
    UpdateCommandStates();
    UpdateTitle();
  });
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
  // Set first, so that UpdateCommandStates, if anything calls it during teardown, returns at once.
  m_closing = true;
  // A run still going is stopped; it no longer waits for this window.
  if (m_runs.IsRunActive()) RunController::RequestStop();
  m_runSink->Close();
  m_runs.Join();
  // Every window goes while this window is whole: none may call back into it
  // once only its base classes are left. Windows already closing count too.
  m_mdi->disconnect(this);
  const QList<QMdiSubWindow*> windows = m_mdi->findChildren<QMdiSubWindow*>();
  for (QMdiSubWindow* w : windows) {
    // Nothing listens to a window that is about to go, itself included.
    w->disconnect();
    if (auto* project = qobject_cast<CProjectChildFrame*>(w)) project->Document().disconnect(this);
  }
  // The image windows end before the project they show.
  std::vector<QMdiSubWindow*> images, others;
  // Image windows are split from the project window and the others, so they can be deleted first.
  for (QMdiSubWindow* w : windows) (qobject_cast<CImageChildFrame*>(w) ? images : others).push_back(w);
  for (QMdiSubWindow* w : images) delete w;
  // The list is emptied before the remaining windows go, so nothing deleted after this point finds
  // image documents in it.
  m_imageDocs.clear();
  for (QMdiSubWindow* w : others) delete w;
}

// ------------------------------------------------------------------ actions

void CMainFrame::MakeCommands() {
  m_projectCommands = std::make_unique<ProjectCommands>(*this);
  m_imageCommands = std::make_unique<ImageCommands>(*this);
  m_layoutCommands = std::make_unique<LayoutCommands>(*this);
  m_runCommands = std::make_unique<RunCommands>(*this);
  // The scheduler group gets a callback that starts a full run when the scheduled time comes.
  m_schedulerCommands = std::make_unique<SchedulerCommands>(*this, [this] { OnFullRun(); });
  m_scannerCommands = std::make_unique<ScannerCommands>(*this);
  m_helpCommands = std::make_unique<HelpCommands>(*this);
  // A menu draws an entry's icon over its check box: the toggles show their
  // state there as a check mark, their icons on the tool bar only.
  for (const auto& [id, action] : m_actions)
    if (action->isCheckable()) action->setIconVisibleInMenu(false);
  // Four recent-file entries are made hidden. SetRecentFiles gives them text and a path, and a
  // click emits the path stored in the entry's data.
  for (int i = 0; i < 4; ++i) {
    auto* action = new QAction(this);
    action->setVisible(false);
    connect(action, &QAction::triggered, this, [this, action] { emit recentFileChosen(action->data().toString()); });
    m_recentActions.push_back(action);
  }
}

void CMainFrame::MakeToolBar() {
  m_toolBar = new QToolBar("Toolbar", this);
  m_toolBar->setObjectName("ToolBar128");
  m_toolBar->setIconSize(QSize(20, 20));
  m_toolBar->setMovable(true);
  m_toolBar->setFloatable(true);
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  // Each 0 in this list stands for a separator. For example, the first four items add three
  // project buttons and then a separator.
  const int order[] = {kCmdNewProject,     kCmdOpenProject,   kCmdSaveProject,   0,
                       kCmdAddImages,      kCmdSaveImageAs,   kCmdRemoveImage,   kCmdAcquire,
                       0,                  kCmdBrowseLeft,    kCmdBrowseHome,    kCmdBrowseRight,
                       kCmdArrangeWindows, kCmdProjectManager, 0,                kCmdZoomIn,
                       kCmdZoomOut,        kCmdFitToWindow,   0,                 kCmdRotateAllCcw,
                       kCmdRotateAllCw,    0,                 kCmdFlagAssistant, 0,
                       kCmdPreviewRun,     kCmdFullRun,       kCmdStopRunning,   0,
                       kCmdAbout,          kCmdContextHelp};
  for (int id : order) {
    if (id == 0) {
      m_toolBar->addSeparator();
      continue;
    }
    m_toolBar->addAction(m_actions[id]);
    // Context help on a button opens the topic of its command.
    HelpService::SetContext(m_toolBar->widgetForAction(m_actions[id]), kHelpCommandBase + id);
  }
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  // The tool bar's own toggle action stays checked while the bar is shown. The status bar needs an
  // action of its own, made here.
  m_toolBarToggle = m_toolBar->toggleViewAction();
  m_toolBarToggle->setText("&Toolbar");
  m_statusBarToggle = new QAction("&Status Bar", this);
  m_statusBarToggle->setCheckable(true);
  m_statusBarToggle->setChecked(true);
  connect(m_statusBarToggle, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
}

void CMainFrame::MakeMenus() {
  auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
    for (int id : ids) {
      if (id == 0)
        menu->addSeparator();
      else
        menu->addAction(m_actions[id]);
    }
  };
  auto addRecent = [this](QMenu* menu) {
    // The separator in front of the recent entries is kept, so SetRecentFiles can hide it while
    // the list is empty. The one before Exit stays.
    m_recentSeparators.push_back(menu->addSeparator());
    for (QAction* a : m_recentActions) menu->addAction(a);
    menu->addSeparator();
    menu->addAction(m_actions[kCmdExit]);
  };
  auto helpEntries = [this, add](QMenu* menu) {
    menu->addAction(m_toolBarToggle);
    menu->addAction(m_statusBarToggle);
    menu->addSeparator();
    add(menu, {kCmdHelpTopics, kCmdContextHelp, kCmdTips, kCmdContactUs, 0, kCmdAbout});
  };

  // Without a project.
  QMenu* file = new QMenu("&File", this);
  add(file, {kCmdNewProject, kCmdOpenProject, 0, kCmdPrintSetup});
  addRecent(file);
  QMenu* view = new QMenu("&View", this);
  helpEntries(view);
  // Two complete menu sets are built up front. ShowMenusFor swaps which set the bar shows.
  m_menusNoProject = {file, view};

  // With a project.
  QMenu* pfile = new QMenu("&File", this);
  add(pfile, {kCmdNewProject, kCmdOpenProject, kCmdCloseProject, kCmdSaveProject, kCmdSaveProjectAs, 0, kCmdPrint,
              kCmdPrintDirect, kCmdPrintPreview, kCmdPrintSetup});
  addRecent(pfile);
  QMenu* edit = new QMenu("&Edit", this);
  add(edit, {kCmdCopy, 0, kCmdFlagAssistant, 0, kCmdRotateAllCcw, kCmdRotateAllCw, 0, kCmdSharpen, kCmdUnsharpen,
             kCmdImageSize});
  QMenu* images = new QMenu("&Images", this);
  add(images, {kCmdAddImages, kCmdOpenAllImages, kCmdCloseImage, kCmdRemoveImage, kCmdSaveImageAs, 0, kCmdAcquire,
               kCmdSelectSource});
  QMenu* action = new QMenu("&Action", this);
  add(action, {kCmdFullRun, kCmdPreviewRun, kCmdStopRunning, 0, kCmdScheduler});
  QMenu* pview = new QMenu("&View", this);
  add(pview, {kCmdZoomIn, kCmdZoomOut, kCmdFitToWindow, kCmdZoomInSingle, kCmdZoomOutSingle, 0, kCmdProjectManager,
              0});
  helpEntries(pview);
  m_windowMenu = new QMenu("&Window", this);
  // The Window menu is rebuilt each time it opens, so its list of windows is current.
  connect(m_windowMenu, &QMenu::aboutToShow, this, &CMainFrame::FillWindowMenu);
  FillWindowMenu();
  m_menusProject = {pfile, edit, images, action, pview, m_windowMenu};

  // The window area's context menu, and the project window's.
  m_mainContextMenu = new QMenu(this);
  m_mainContextMenu->addAction(m_actions[kCmdNewProject]);
  m_mainContextMenu->addAction(m_actions[kCmdOpenProject]);
  m_mainContextMenu->addSeparator();
  m_mainContextMenu->addAction(m_actions[kCmdFlagAssistant]);
  m_mainContextMenu->addAction(m_actions[kCmdProjectManager]);
  m_mainContextMenu->addSeparator();
  // These entries have their own text but only trigger the command actions. Their enabled state is
  // copied over by follow below.
  QAction* execute = m_mainContextMenu->addAction("&Execute", m_actions[kCmdFullRun], &QAction::trigger);
  QAction* stop = m_mainContextMenu->addAction("&Stop Execution", m_actions[kCmdStopRunning], &QAction::trigger);
  m_projectContextMenu = new QMenu(this);
  add(m_projectContextMenu, {kCmdNewProject, kCmdOpenProject, kCmdSaveProject, kCmdSaveProjectAs, kCmdAddImages,
                   kCmdOpenAllImages});
  QAction* execute2 = m_projectContextMenu->addAction("&Execute", m_actions[kCmdFullRun], &QAction::trigger);
  QAction* stop2 = m_projectContextMenu->addAction("S&top Execution", m_actions[kCmdStopRunning], &QAction::trigger);
  // The popup entries follow their commands' states.
  auto follow = [](QAction* entry, QAction* command) {
    entry->setEnabled(command->isEnabled());
    QObject::connect(command, &QAction::changed, entry, [entry, command] { entry->setEnabled(command->isEnabled()); });
  };
  follow(execute, m_actions[kCmdFullRun]);
  follow(stop, m_actions[kCmdStopRunning]);
  follow(execute2, m_actions[kCmdFullRun]);
  follow(stop2, m_actions[kCmdStopRunning]);
}

void CMainFrame::FillWindowMenu() {
  // Clearing removes the command actions and deletes the per-window entries the menu made last
  // time.
  m_windowMenu->clear();
  m_windowMenu->addAction(m_actions[kCmdCascade]);
  m_windowMenu->addAction(m_actions[kCmdTileHorizontally]);
  m_windowMenu->addAction(m_actions[kCmdTileVertically]);
  m_windowMenu->addAction(m_actions[kCmdArrangeIcons]);
  const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
  // The separator is added whenever a sub-window exists, even if none of them gets an entry.
  if (!windows.isEmpty()) m_windowMenu->addSeparator();
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    // Windows that are hidden and not minimised are left out; minimised windows are listed.
    if (!w->isVisible() && !w->isMinimized()) continue;
    ++n;
    // Only the first nine entries get a keyboard mnemonic. For example, the tenth reads "10
    // title".
    QAction* a = m_windowMenu->addAction(QString(n < 10 ? "&%1 %2" : "%1 %2").arg(n).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == m_mdi->currentSubWindow());
    connect(a, &QAction::triggered, this, [this, w] {
      // A minimised window is restored before it is scrolled into view and activated.
      if (w->isMinimized()) w->showNormal();
      BringIntoView(w);
      m_mdi->setActiveSubWindow(w);
    });
  }
}

void CMainFrame::ShowMenusFor(bool projectOpen) {
  menuBar()->clear();
  // The menus are children of this window, so taking them off the bar does not delete them.
  for (QMenu* m : projectOpen ? m_menusProject : m_menusNoProject) menuBar()->addMenu(m);
}

QAction* CMainFrame::Action(int id) const {
  const auto it = m_actions.find(id);
  // find is used instead of operator[], so an unknown id returns null and adds nothing to the map.
  return it == m_actions.end() ? nullptr : it->second;
}

QAction* CMainFrame::ActionForKey(int keyCombination) const {
  // The first action in id order whose non-empty shortcut equals the combination is returned.
  const QKeySequence wanted(keyCombination);
  for (const auto& [id, action] : m_actions)
    if (!action->shortcut().isEmpty() && action->shortcut() == wanted) return action;
  return nullptr;
}

void CMainFrame::SetCommandHandler(int id, Handler handler) {
  // A null handler removes the entry, and the command is disabled at the update that follows.
  if (handler)
    m_handlers[id] = std::move(handler);
  else
    m_handlers.erase(id);
  UpdateCommandStates();
}

void CMainFrame::RunCommand(int id) {
  QAction* action = Action(id);
  // Disabled or unknown commands do nothing.
  if (action && action->isEnabled()) action->trigger();
}

void CMainFrame::OnActionTriggered(int id) {
  const auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return;
  const Handler handler = it->second;  // a handler may replace itself
  RunGuarded(handler);
}

void CMainFrame::RunGuarded(const Handler& command) {
  // Only std::bad_alloc is caught. Any other exception passes through, and the states are then not
  // updated.
  try {
    command();
  } catch (const std::bad_alloc&) {
    ShowMemoryException(this);
  }
  UpdateCommandStates();
}

ShellState CMainFrame::CurrentState() const {
  ShellState s;
  // Without a project window the type counts as none, whatever g_project holds.
  s.projectType = m_projectFrame ? g_project.m_type : kTypeNone;
  s.imageCount = g_project.GetImageCount();
  QMdiSubWindow* current = m_mdi->currentSubWindow();
  if (current && current == m_projectFrame.data())
    s.active = ActiveChild::Project;
  else if (current && current == m_resultFrame.data())
    s.active = ActiveChild::Result;
  else if (qobject_cast<CImageChildFrame*>(current))
    s.active = ActiveChild::SourceImage;
  s.sourceWindowOpen = !m_imageDocs.empty();
  s.resultWindowOpen = m_resultFrame != nullptr;
  s.projectWindowMinimized = m_projectFrame && m_projectFrame->isMinimized();
  s.runIdle = RunIdle();
  s.stopRequested = g_stopRequested.load() != 0;
  s.flagAssistant = g_flagAssistant != 0;
  s.acquiring = g_twainAcquiring != 0;
  return s;
}

void CMainFrame::UpdateCommandStates() {
  if (m_closing) return;
  const ShellState state = CurrentState();
  for (const auto& [id, action] : m_actions) {
    const CommandStatus status = CommandState(id, state);
    // A command is enabled only when its state allows it and it has a handler.
    action->setEnabled(status.enabled && HasCommandHandler(id));
    if (action->isCheckable()) action->setChecked(status.checked);
  }
  emit commandStatesUpdated();
}

void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths) {
  // For example, with two paths, entries 1 and 2 show "&1 name" and "&2 name", and the other two
  // are hidden.
  for (size_t i = 0; i < m_recentActions.size(); ++i) {
    QAction* a = m_recentActions[i];
    if (i < paths.size()) {
      const QString path = QString::fromStdString(paths[i]);
      a->setText(QString("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName()));
      a->setData(path);
      a->setStatusTip(path);
      a->setVisible(true);
    } else {
      a->setVisible(false);
    }
  }
  // Hidden when the list is empty, so the menu shows no empty gap.
  for (QAction* s : m_recentSeparators) s->setVisible(!paths.empty());
}

// ------------------------------------------------------------- host duties

void CMainFrame::SetResultFrame(CImageChildFrame* frame) {
  // m_resultFrame is a QPointer, so it turns null by itself when that window is destroyed.
  m_resultFrame = frame;
  UpdateCommandStates();
}

void CMainFrame::RefreshPages(RefreshCode code, int position, int extra, const CRasterImage* bitmap) {
  m_project.Announce(code, position, extra, bitmap);
}

void CMainFrame::SaveProject() {
  if (CProjectDoc* doc = ProjectDoc()) doc->Save();
}

void CMainFrame::SaveProjectAs() {
  if (CProjectDoc* doc = ProjectDoc()) doc->SaveAs();
}

void CMainFrame::SetProjectModified(bool modified) {
  if (CProjectDoc* doc = ProjectDoc()) doc->SetModifiedFlag(modified);
}

void CMainFrame::ImageWindowMade(CImageChildFrame& frame) {
  // Tied at once: context help reaches a window that was never active.
  HelpService::SetContext(&frame, kHelpImageWindow);
}

void CMainFrame::FillImageContextMenu(QMenu& menu) {
  menu.addAction(m_actions[kCmdCloseImage]);
  menu.addAction(m_actions[kCmdSaveImageAs]);
  menu.addAction(m_actions[kCmdRemoveImage]);
  menu.addSeparator();
  menu.addAction(m_actions[kCmdZoomInSingle]);
  menu.addAction(m_actions[kCmdZoomOutSingle]);
  menu.addSeparator();
  menu.addAction(m_actions[kCmdSharpen]);
  menu.addAction(m_actions[kCmdUnsharpen]);
  menu.addAction(m_actions[kCmdImageSize]);
  menu.addSeparator();
  menu.addAction(m_actions[kCmdFlagAssistant]);
}

// ------------------------------------------------------------------ events

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A run is stopped first, and its end awaited with the event loop running,
  // so that whatever it still hands over finds its window.
  if (m_runs.IsRunActive()) {
    // Stops the run and waits for it to end before any save question, with the event loop still
    // running.
    m_runCommands->OnStop();
    m_runCommands->WaitForRunEnd();
  }
  // If either question was cancelled, the close is refused and nothing has been closed.
  if (!AskToCloseResultAndProject()) {
    event->ignore();
    return;
  }
  emit closing();
  // m_closing is set only after every question was answered, so a refused close leaves the command
  // updates working.
  m_closing = true;
  HelpService::Instance().CloseWindow();
  event->accept();
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
  // The window is activated and repainted before the popup appears.
  activateWindow();
  update();
  m_mainContextMenu->popup(event->globalPos());
  event->accept();
}

// A dropped file is only ever read: a drop taken as a Move would let the file
// manager delete the person's file, so it is taken as a Copy, or a Link when
// the source offers no copy.
static bool TakeDropAsCopy(QDropEvent* event) {
  const Qt::DropActions offered = event->possibleActions();
  // For example, a source offering Copy and Move gets Copy, one offering Move and Link gets Link,
  // and one offering only Move is refused.
  if (!event->mimeData()->hasUrls() || !(offered & (Qt::CopyAction | Qt::LinkAction))) {
    event->ignore();
    return false;
  }
  event->setDropAction(offered & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
  event->accept();
  return true;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) { TakeDropAsCopy(event); }

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) { TakeDropAsCopy(event); }

void CMainFrame::dropEvent(QDropEvent* event) {
  if (!TakeDropAsCopy(event)) return;
  QStringList paths;
  // Non-local URLs are skipped. If none are left, filesDropped is not emitted.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (!paths.isEmpty()) emit filesDropped(paths);
}

bool CMainFrame::BringResultTo360() { return rovane::BringResultTo360(*this); }

bool CMainFrame::RunIdle() const {
  // Idle only when both stop flags are exactly 1 and the controller has no active run.
  return g_stopRequested.load() == 1 && g_stopAcknowledged.load() == 1 && !m_runs.IsRunActive();
}

void CMainFrame::ShowProjectPopup(QPoint globalPos) {
  // The project window is activated first, so the popup's commands are enabled for it.
  if (m_projectFrame) m_mdi->setActiveSubWindow(m_projectFrame);
  m_projectContextMenu->popup(globalPos);
}

void CMainFrame::OnCloseProject() { m_projectCommands->OnCloseProject(); }
void CMainFrame::OnAddImages() { m_imageCommands->OnAddImages(); }
void CMainFrame::OnFullRun() { m_runCommands->OnFullRun(); }
void CMainFrame::OnPreviewRun() { m_runCommands->OnPreviewRun(); }
QWidget* CMainFrame::MemoryNotice() const { return m_runCommands->MemoryNotice(); }
void CMainFrame::OnTimer() { m_schedulerCommands->OnTimer(); }
QTimer* CMainFrame::SchedulerTimer() const { return m_schedulerCommands->SchedulerTimer(); }
void CMainFrame::SetSchedulerClock(SchedulerClock clock) { m_schedulerCommands->SetSchedulerClock(std::move(clock)); }
void CMainFrame::SetScheduledRun(Handler run) { m_schedulerCommands->SetScheduledRun(std::move(run)); }

void CMainFrame::WatchCommandStates(QObject* context, std::function<void()> changed) {
  // The connection uses `context` as its context object, so it ends when that object is destroyed.
  connect(this, &CMainFrame::commandStatesUpdated, context, std::move(changed));
}

}  // namespace rovane
