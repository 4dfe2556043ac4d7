#include "shell/frame/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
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
#include <QWhatsThis>
#include <algorithm>
#include <new>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/DimensionsDialog.h"
#include "imagewin/FileChooser.h"
#include "imagewin/FlagTool.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/ImageView.h"
#include "imagewin/StatusBarWidget.h"
#include "imagewin/WaitCursor.h"
#include "imagewin/WindowFit.h"
#include "platform/CodecIO.h"
#include "platform/ImageCodec.h"
#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/frame/KelvaroApp.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {

namespace {

struct CommandText {
  int id;
  const char* text;
  const char* shortcut;
  const char* icon;  // tool bar picture, empty for none
  const char* tip;
};

const CommandText kCommandTexts[] = {
    {kCmdNewProject, "&New Project...", "Ctrl+N", "new-project", "Create a new project"},
    {kCmdOpenProject, "&Open Project...", "Ctrl+O", "open-project", "Open an existing project"},
    {kCmdSaveProject, "&Save Project", "Ctrl+S", "save-project", "Save the project"},
    {kCmdSaveProjectAs, "Save Project &As...", "", "", "Save the project under a new name"},
    {kCmdCloseProject, "&Close Project", "", "", "Close the project"},
    {kCmdPrintSetup, "Print Set&up...", "", "", "Change the printer and printing options"},
    {kCmdPrint, "&Print...", "", "", "Print the image"},
    {kCmdPrintDirect, "Print &Directly", "", "", "Print the image on the printer without the print dialog"},
    {kCmdPrintPreview, "Print Pre&view", "", "", "Show the image as it will be printed"},
    {kCmdExit, "E&xit", "", "", "Quit the program; asks to save the project"},
    {kCmdCopy, "&Copy", "Ctrl+C", "", "Copies the image window and puts it on the Clipboard"},
    {kCmdAddImages, "Add I&mages...", "Alt+M", "add-images", "Add source images to the project"},
    {kCmdCloseImage, "Close &Image...", "Alt+C", "", "Close the active image window"},
    {kCmdRemoveImage, "&Remove Image", "Alt+R", "remove-image", "Remove the active image from the project"},
    {kCmdOpenAllImages, "Op&en All Images", "Alt+O", "", "Open a window for every source image"},
    {kCmdSaveImageAs, "Sa&ve Image As...", "Alt+V", "save-image-as", "Save the active image in a file"},
    {kCmdAcquire, "Ac&quire...", "Alt+Q", "acquire", "Scan an image into the project"},
    {kCmdSelectSource, "Se&lect Source...", "", "", "Choose the scanner"},
    {kCmdZoomIn, "Zoom &In", "Ctrl+Z", "zoom-in", "Zoom in on every image"},
    {kCmdZoomOut, "Zoom &Out", "Alt+Z", "zoom-out", "Zoom out of every image"},
    {kCmdFitToWindow, "Fit to &Window", "Ctrl+W", "fit-to-window", "Fit every image to its window"},
    {kCmdZoomInSingle, "Zoom I&n Single Image", "Ctrl+B", "", "Zoom in on the active image"},
    {kCmdZoomOutSingle, "Zoom Ou&t Single Image", "Alt+B", "", "Zoom out of the active image"},
    {kCmdSharpen, "&Sharpen", "Alt+S", "", "Sharpen the active image. Click as many time as needed."},
    {kCmdUnsharpen, "&Unsharpen", "Alt+U", "", "Unsharpen the active image. Click as many time as needed."},
    {kCmdImageSize, "Image Si&ze", "", "", "Change the size of the active image"},
    {kCmdFlagAssistant, "&Flag Assistant", "Ctrl+F", "flag-assistant", 
     "Automatically adjusts a flag when dragged with the mouse (the two images involved must be opened)"},
    {kCmdRotateAllCcw, "&Rotate All CCW", "", "rotate-ccw", "Turn every image a quarter counter-clockwise"},
    {kCmdRotateAllCw, "Ro&tate All CW", "", "rotate-cw", "Turn every image a quarter clockwise"},
    {kCmdArrangeWindows, "Arrange Windows", "", "arrange-windows", "Arrange the image windows as the mosaic"},
    {kCmdTileHorizontally, "Tile &Horizontally", "Ctrl+H", "", "Tile the windows"},
    {kCmdTileVertically, "Tile &Vertically", "Ctrl+V", "", "Tile the windows row by row"},
    {kCmdCascade, "&Cascade", "", "", "Arrange the windows so they overlap"},
    {kCmdArrangeIcons, "&Arrange Icons", "", "", "Line up the minimised windows"},
    {kCmdProjectManager, "&Project Manager", "Ctrl+M", "project-manager", "Show or hide the project window"},
    {kCmdBrowseLeft, "Image Browser Left", "", "browse-left", "Show the previous group of images"},
    {kCmdBrowseHome, "Image Browser Home", "", "browse-home", "Show the first group of images"},
    {kCmdBrowseRight, "Image Browser Right", "", "browse-right", "Show the next group of images"},
    {kCmdContactUs, "To Contact &Us", "", "", "How to reach us"},
    {kCmdTips, "&Tips", "", "", "Tips for better results"},
    {kCmdFullRun, "Full &Run", "Ctrl+R", "full-run", "Run the project at full resolution"},
    {kCmdPreviewRun, "&Preview Run", "", "preview-run", "Run the project at low resolution"},
    {kCmdStopRunning, "S&top Running", "Ctrl+T", "stop-running", "Stop the run"},
    {kCmdScheduler, "&Scheduler...", "", "", "Run the project at a set time"},
    {kCmdAbout, "&About Kelvaro...", "", "about", "Program information and version"},
    {kCmdHelpTopics, "&Help Topics", "", "", "The help contents"},
    {kCmdContextHelp, "&Context Help", "Shift+F1", "context-help", "Help on the item clicked next"},
    {kCmdHelp, "&Help", "F1", "", "Help on the active window"},
};

constexpr const char* kAddImagesFilter =
    "Windows Bitmap (*.bmp);;JPEG (*.jpg *.jpeg *.jpe);;TIFF, not LZW (*.tif *.tiff);;Portable Network Graphics "
    "(*.png);;Targa (*.tga);;ZSoft PCX (*.pcx);;PhotoShop 3.0 (*.psd);;Sun Raster (*.ras);;MacIntosh PICT (*.pct "
    "*.pict);;Kodak PhotoCD (*.pcd);;Kodak FlashPix (*.fpx);;All Files (*)";
constexpr int kAllFilesFilterIndex = 12;

// Out of memory in a command: said once, and the program goes on.
void ShowMemoryException(QWidget* parent) {
  QMessageBox box(QMessageBox::Warning, "Attention!", "CMemoryException", QMessageBox::Ok, parent);
  box.exec();
}

// The stored resolutions of a PhotoCD or FlashPix file; empty for others.
bool MultiResolutionSizes(const std::string& path, std::vector<std::pair<int, int>>& sizes, int& bits) {
  FileInputStream in(path);
  if (!in.Ok()) return false;
  int code = 0;
  auto decoder = OpenDecoder(in, code);
  if (!decoder) return false;
  ImageInfo info;
  if (decoder->ReadHeader(info) != kImgSuccess) return false;
  if (info.format != kFormatPhotoCD && info.format != kFormatFlashPix && info.format != kFormatFlashPixJPEG)
    return false;
  sizes = info.sizes;
  if (sizes.empty()) sizes.push_back({info.width, info.height});
  bits = info.bitsPerPixel;
  return true;
}

}  // namespace

// The size a file is to be read at: its own (0, 0), or the resolution the
// user picks for a multi-resolution file; false when the user cancelled.
bool ChooseLoadSize(QWidget* parent, const std::string& path, int& width, int& height) {
  width = height = 0;
  std::vector<std::pair<int, int>> sizes;
  int bits = 24;
  if (!MultiResolutionSizes(path, sizes, bits)) return true;
  return ChooseDimensions(parent, QFileInfo(QString::fromStdString(path)).fileName(), sizes, bits, width, height);
}

namespace {

QString ImageTitle(int number, const std::string& name) {
  return QString("image #%1: %2 @ 100%").arg(number).arg(QString::fromStdString(name));
}

int LargestNumberOf(int type) {
  switch (type) {
    case kTypePhotoStitching: return 99;
    case kTypeLensWizard2: return 2;
    case kTypeLensWizard3: return 3;
    default: return 9999;
  }
}

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), m_mdi(new QMdiArea(this)) {
  auto* bar = new CZelStatusBarWidget(this);
  setStatusBar(bar);
  m_statusBar = bar;
  m_runSink = std::make_unique<GuiRunSink>(*bar);
  m_runSink->SetOutOfMemoryHandler([this] { ShowMemoryException(this); });
  setObjectName("MainFrame");
  // Image windows edit flags.
  SetImageViewToolFactory([](CImageView& view) { return std::make_unique<CFlagTool>(view); });
  // Which flags show, and which may move, follows the options.
  connect(&m_project, &ProjectDocument::optionsChanged, this, [this] {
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
  m_mdi->setAcceptDrops(false);
  statusBar()->showMessage("Ready");
  MakeActions();
  MakeToolBar();
  MakeMenus();
  InstallHandlers();
  ShowMenusFor(false);
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    UpdateCommandStates();
    UpdateTitle();
  });
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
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
  for (QMdiSubWindow* w : windows) (qobject_cast<CImageChildFrame*>(w) ? images : others).push_back(w);
  for (QMdiSubWindow* w : images) delete w;
  m_imageDocs.clear();
  for (QMdiSubWindow* w : others) delete w;
}

// ------------------------------------------------------------------ actions

void CMainFrame::MakeActions() {
  for (const CommandText& c : kCommandTexts) {
    auto* action = new QAction(QString::fromUtf8(c.text), this);
    action->setData(c.id);
    if (*c.shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (*c.icon) action->setIcon(QIcon(QString(":/rovane/icons/%1.png").arg(c.icon)));
    QString tip = QString::fromUtf8(c.text).remove('&').remove("...");
    action->setToolTip(tip);
    action->setStatusTip(QString::fromUtf8(c.tip));
    action->setWhatsThis(QString("<b>%1</b><br>%2").arg(tip, QString::fromUtf8(c.tip)));
    connect(action, &QAction::triggered, this, [this, id = c.id] { OnActionTriggered(id); });
    // Shortcuts work whichever menus show.
    addAction(action);
    m_actions[c.id] = action;
  }
  m_actions[kCmdFlagAssistant]->setCheckable(true);
  m_actions[kCmdProjectManager]->setCheckable(true);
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
  const int order[] = {kCmdNewProject,     kCmdOpenProject,   kCmdSaveProject,   0,
                       kCmdAddImages,      kCmdSaveImageAs,   kCmdRemoveImage,   kCmdAcquire,
                       0,                  kCmdBrowseLeft,    kCmdBrowseHome,    kCmdBrowseRight,
                       kCmdArrangeWindows, kCmdProjectManager, 0,                kCmdZoomIn,
                       kCmdZoomOut,        kCmdFitToWindow,   0,                 kCmdRotateAllCcw,
                       kCmdRotateAllCw,    0,                 kCmdFlagAssistant, 0,
                       kCmdPreviewRun,     kCmdFullRun,       kCmdStopRunning,   0,
                       kCmdAbout,          kCmdContextHelp};
  for (int id : order) {
    if (id == 0)
      m_toolBar->addSeparator();
    else
      m_toolBar->addAction(m_actions[id]);
  }
  addToolBar(Qt::TopToolBarArea, m_toolBar);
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
  m_windowMenu->clear();
  m_windowMenu->addAction(m_actions[kCmdCascade]);
  m_windowMenu->addAction(m_actions[kCmdTileHorizontally]);
  m_windowMenu->addAction(m_actions[kCmdTileVertically]);
  m_windowMenu->addAction(m_actions[kCmdArrangeIcons]);
  const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
  if (!windows.isEmpty()) m_windowMenu->addSeparator();
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    if (!w->isVisible() && !w->isMinimized()) continue;
    ++n;
    QAction* a = m_windowMenu->addAction(QString(n < 10 ? "&%1 %2" : "%1 %2").arg(n).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == m_mdi->currentSubWindow());
    connect(a, &QAction::triggered, this, [this, w] {
      if (w->isMinimized()) w->showNormal();
      BringIntoView(w);
      m_mdi->setActiveSubWindow(w);
    });
  }
}

void CMainFrame::ShowMenusFor(bool projectOpen) {
  menuBar()->clear();
  for (QMenu* m : projectOpen ? m_menusProject : m_menusNoProject) menuBar()->addMenu(m);
}

QAction* CMainFrame::Action(int id) const {
  const auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

QAction* CMainFrame::ActionForKey(int keyCombination) const {
  const QKeySequence wanted(keyCombination);
  for (const auto& [id, action] : m_actions)
    if (!action->shortcut().isEmpty() && action->shortcut() == wanted) return action;
  return nullptr;
}

void CMainFrame::SetCommandHandler(int id, Handler handler) {
  if (handler)
    m_handlers[id] = std::move(handler);
  else
    m_handlers.erase(id);
  UpdateCommandStates();
}

void CMainFrame::RunCommand(int id) {
  QAction* action = Action(id);
  if (action && action->isEnabled()) action->trigger();
}

void CMainFrame::OnActionTriggered(int id) {
  const auto it = m_handlers.find(id);
  if (it == m_handlers.end()) return;
  const Handler handler = it->second;  // a handler may replace itself
  RunGuarded(handler);
}

void CMainFrame::RunGuarded(const Handler& command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    ShowMemoryException(this);
  }
  UpdateCommandStates();
}

ShellState CMainFrame::CurrentState() const {
  ShellState s;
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
    action->setEnabled(status.enabled && HasCommandHandler(id));
    if (action->isCheckable()) action->setChecked(status.checked);
  }
  emit commandStatesUpdated();
}

void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths) {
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
  for (QAction* s : m_recentSeparators) s->setVisible(!paths.empty());
}

void CMainFrame::InstallHandlers() {
  m_handlers[kCmdNewProject] = [this] { OnNewProject(); };
  m_handlers[kCmdSaveProject] = [this] { SaveProject(); };
  m_handlers[kCmdSaveProjectAs] = [this] { SaveProjectAs(); };
  m_handlers[kCmdCloseProject] = [this] { OnCloseProject(); };
  m_handlers[kCmdExit] = [this] { close(); };
  m_handlers[kCmdAddImages] = [this] { OnAddImages(); };
  m_handlers[kCmdCloseImage] = [this] { OnCloseImage(); };
  m_handlers[kCmdRemoveImage] = [this] { OnRemoveImage(); };
  m_handlers[kCmdOpenAllImages] = [this] { OnOpenAllImages(); };
  m_handlers[kCmdZoomIn] = [this] { ForEachView([](CImageDoc& d) { d.View()->OnZoomIn(); }); };
  m_handlers[kCmdZoomOut] = [this] { ForEachView([](CImageDoc& d) { d.View()->OnZoomOut(); }); };
  m_handlers[kCmdFitToWindow] = [this] { ForEachView([](CImageDoc& d) { d.View()->FitToWindow(); }); };
  m_handlers[kCmdZoomInSingle] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnZoomIn();
  };
  m_handlers[kCmdZoomOutSingle] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnZoomOut();
  };
  m_handlers[kCmdSaveImageAs] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().Document().OnSaveImageAs();
  };
  m_handlers[kCmdSharpen] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnSharpen();
  };
  m_handlers[kCmdUnsharpen] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnUnsharpen();
  };
  m_handlers[kCmdImageSize] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnImageSize();
  };
  m_handlers[kCmdPrint] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) PrintImage(f->View(), CKelvaroApp::Printer(), true);
  };
  m_handlers[kCmdPrintDirect] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) PrintImage(f->View(), CKelvaroApp::Printer(), false);
  };
  m_handlers[kCmdCopy] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) f->View().OnEditCopy();
  };
  m_handlers[kCmdPrintPreview] = [this] {
    if (CImageChildFrame* f = ActiveImageFrame()) PreviewImage(f->View(), CKelvaroApp::Printer());
  };
  m_handlers[kCmdFlagAssistant] = [] { g_flagAssistant = g_flagAssistant ? 0 : 1; };
  m_handlers[kCmdRotateAllCcw] = [this] { OnRotateAll(true); };
  m_handlers[kCmdRotateAllCw] = [this] { OnRotateAll(false); };
  m_handlers[kCmdCascade] = [this] { OnCascade(); };
  m_handlers[kCmdArrangeIcons] = [this] { OnArrangeIcons(); };
  m_handlers[kCmdProjectManager] = [this] { OnProjectManager(); };
  m_handlers[kCmdContactUs] = [this] { OnContactUs(); };
  m_handlers[kCmdTips] = [] { HelpService::Instance().ShowContext(kHelpTips); };
  m_handlers[kCmdHelpTopics] = [] { HelpService::Instance().ShowContext(kHelpContents); };
  m_handlers[kCmdContextHelp] = [] { QWhatsThis::enterWhatsThisMode(); };
  m_handlers[kCmdHelp] = [this] { OnHelpForActiveWindow(); };
  m_handlers[kCmdAbout] = [this] {
    CAboutDlg about(this);
    about.exec();
  };
  InstallLayoutHandlers();
  InstallSchedulerHandlers();
  InstallRunHandlers();
}

// ------------------------------------------------------------- host duties

void CMainFrame::SetResultFrame(CImageChildFrame* frame) {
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

// ---------------------------------------------------------- project window

CProjectChildFrame* CMainFrame::CreateProjectWindow(std::unique_ptr<CProjectDoc> doc) {
  auto* frame = new CProjectChildFrame(std::move(doc), *this);
  CProjectView* view = &frame->View();
  // The project window's pages follow every change of the project.
  connect(&m_project, &ProjectDocument::optionsChanged, view, [view] { view->RefreshPages(RefreshCode::Options); });
  connect(&m_project, &ProjectDocument::imagesChanged, view,
          [view](const ImageChange& c) { view->RefreshPages(c.code, c.index, c.arg, c.image); });
  frame->mayClose = [this] { return AskToCloseResultAndProject(); };
  frame->ended = [this, frame] {
    // A window on its way out hears no more of the project.
    m_project.disconnect(&frame->View());
    if (m_projectFrame != frame) return;
    StopScheduler();
    for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
    m_imageDocs.clear();
    g_project.Clear();
    g_lastMovedFlag = -1;
    m_projectFrame = nullptr;
    m_resultFrame = nullptr;
    if (m_closing) return;
    ShowMenusFor(false);
    UpdateTitle();
    UpdateCommandStates();
  };
  frame->View().contextMenuRequested = [this](QPoint pos) { ShowProjectPopup(pos); };
  connect(&frame->Document(), &CProjectDoc::titleChanged, this, &CMainFrame::UpdateTitle);
  connect(frame, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateCommandStates(); });
  m_mdi->addSubWindow(frame);
  frame->move(0, 0);
  frame->show();
  // Fitted once its frame and title bar are known.
  frame->adjustSize();
  m_mdi->setActiveSubWindow(frame);
  FindProjectFrame();
  return frame;
}

bool CMainFrame::FindProjectFrame() {
  auto* frame = qobject_cast<CProjectChildFrame*>(m_mdi->currentSubWindow());
  if (!frame) {
    for (QMdiSubWindow* w : m_mdi->subWindowList())
      if (auto* p = qobject_cast<CProjectChildFrame*>(w)) frame = p;
  }
  if (!frame) return false;
  m_projectFrame = frame;
  g_flagAssistant = 0;
  m_imageDocs.clear();
  ShowMenusFor(true);
  UpdateTitle();
  UpdateCommandStates();
  return true;
}

CProjectView* CMainFrame::ProjectView() const { return m_projectFrame ? &m_projectFrame->View() : nullptr; }
CProjectDoc* CMainFrame::ProjectDoc() const { return m_projectFrame ? &m_projectFrame->Document() : nullptr; }

bool CMainFrame::ProjectWindowActive() const {
  return m_projectFrame && m_mdi->currentSubWindow() == m_projectFrame.data();
}

bool CMainFrame::CloseResultAsked() {
  if (!m_resultFrame) return true;
  return m_resultFrame->Document().SaveModified() != 0;
}

bool CMainFrame::AskToCloseResultAndProject() {
  if (!CloseResultAsked()) return false;
  if (CProjectDoc* doc = ProjectDoc(); doc && !doc->SaveModified()) return false;
  return true;
}

void CMainFrame::ShowProjectPopup(QPoint globalPos) {
  if (m_projectFrame) m_mdi->setActiveSubWindow(m_projectFrame);
  m_projectContextMenu->popup(globalPos);
}

void CMainFrame::UpdateTitle() {
  if (m_closing) return;
  QString title = "Orvanta Kelvaro";
  if (CProjectDoc* doc = ProjectDoc()) title += " - " + doc->Title();
  setWindowTitle(title);
}

// -------------------------------------------------------------- new, close

void CMainFrame::OnNewProject() {
  if (!AskToCloseResultAndProject()) return;
  NewProjectKind kind = NewProjectKind::ImageStitching;
  if (!GetShellDialogs().AskNewProjectKind(this, kind)) return;
  CloseProject();
  switch (kind) {
    case NewProjectKind::ImageStitching: g_project.m_type = kTypeImageStitching; break;
    case NewProjectKind::PhotoStitching:
      g_project.m_type = kTypePhotoStitching;
      GetShellDialogs().AskPhotoOrganisation(this, g_project);
      break;
    case NewProjectKind::Wrapping360: g_project.m_type = kType360Wrapping; break;
    case NewProjectKind::LensWizard:
      g_project.m_type = kTypeLensWizard2;
      GetShellDialogs().AskInformationGathering(this, g_project);
      break;
    case NewProjectKind::Cropping: g_project.m_type = kTypeCropping; break;
  }
  g_project.ResetToDefaults();
  g_project.LoadOptions();
  g_project.LoadAdvancedOptions();
  CreateProjectWindow(std::make_unique<CProjectDoc>());
}

void CMainFrame::OnCloseProject() {
  if (!AskToCloseResultAndProject()) return;
  CloseProject();
}

void CMainFrame::CloseProject() {
  StopScheduler();
  for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
  m_imageDocs.clear();
  m_resultFrame = nullptr;
  if (m_projectFrame) {
    m_projectFrame->DestroyWindow();  // clears the project
  } else {
    g_project.Clear();
  }
  m_projectFrame = nullptr;
  ShowMenusFor(false);
  UpdateTitle();
  UpdateCommandStates();
}

std::vector<CImageChildFrame*> CMainFrame::ImageFrames() const {
  std::vector<CImageChildFrame*> frames;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* f = qobject_cast<CImageChildFrame*>(w)) frames.push_back(f);
  return frames;
}

CImageChildFrame* CMainFrame::ActiveImageFrame() const {
  return qobject_cast<CImageChildFrame*>(m_mdi->currentSubWindow());
}

CImageDoc* CMainFrame::DocumentFor(const CImage* record) const {
  if (!record) return nullptr;
  for (CImageDoc* d : m_imageDocs)
    if (d->Record() == record) return d;
  return nullptr;
}

// ------------------------------------------------------------ image windows

void CMainFrame::OnAddImages() {
  if (g_project.m_type == kTypeNone) return;
  FileDialogRequest request;
  request.title = "Add Images";
  request.filter = kAddImagesFilter;
  request.filterIndex = m_addImagesFilterIndex == 0 ? kAllFilesFilterIndex : m_addImagesFilterIndex;
  request.startFolder = WorkingFolder();
  const bool single = g_project.m_type == kType360Wrapping;
  const FileDialogResult chosen =
      single ? GetFileChooser().OpenFile(this, request) : GetFileChooser().OpenFiles(this, request);
  if (!chosen.accepted || chosen.paths.isEmpty()) return;
  if (chosen.filterIndex > 0) m_addImagesFilterIndex = chosen.filterIndex;
  FollowChosenFile(chosen.path());

  std::vector<std::string> paths;
  for (const QString& p : chosen.paths) paths.push_back(p.toStdString());
  if (single) paths.resize(1);
  // Byte order of the full path, whatever order the dialog gave.
  std::sort(paths.begin(), paths.end());
  bool added = false;
  for (const std::string& path : paths) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) break;
    int width = 0, height = 0;
    if (!ChooseLoadSize(this, path, width, height)) continue;
    if (AddSourceImage(path, path.substr(slash + 1), width, height)) added = true;
  }
  if (added) SetProjectModified(true);
}

bool CMainFrame::AddSourceImage(const std::string& path, const std::string& name, int width, int height) {
  const int type = g_project.m_type;
  if (type == kTypeNone) return false;
  const int highest = g_project.GetLastImageNumber();
  const int largest = LargestNumberOf(type);
  int number = 1;
  switch (type) {
    case kTypeImageStitching:
      number = (g_project.GetColumnCount() == 1 && g_project.GetRowCount() > 1) ? highest + 100 : highest + 1;
      break;
    case kTypeCropping: number = highest + 1; break;
    case kType360Wrapping: number = 1; break;
    default: number = std::min(highest + 1, largest); break;
  }
  auto record = std::make_unique<CImage>();
  record->SetLoadSize(width, height);
  CImageDoc* doc = nullptr;
  {
    WaitCursor wait;
    const QString title = type == kTypeCropping ? ImageTitle(number, name)
                                                : QString::fromStdString(name) + " @ 100%";
    doc = CImageDoc::CreateImageWindow(*this, record.get(), title);
    if (doc->OpenImageFile(path, width, height, &record->m_block, static_cast<uint32_t>(number), 0) !=
        g_errorStatus.SuccessValue()) {
      g_errorStatus.Report();
      doc->Frame()->DestroyWindow();
      return false;
    }
  }
  if (type <= kTypeLensWizard3) {
    const NumberingRequest request = [&] {
      NumberingRequest r = NumberingFor(g_project, number);
      r.imageName = name;
      return r;
    }();
    if (!GetShellDialogs().AskImageNumber(this, request, number)) {
      doc->Frame()->DestroyWindow();
      return false;
    }
  }
  CImage* raw = record.get();
  m_imageDocs.push_back(doc);
  doc->SetTitle(ImageTitle(number, name));
  raw->m_number = number;
  if (type == kTypeImageStitching)
    for (int k = 0; k < kMaxFlags; ++k) raw->SetFlagA(k, {20.0, 20.0});
  if (type != kType360Wrapping && doc->View()) doc->View()->PlaceDefaultFlags();
  if (type == kType360Wrapping) raw->m_flagCount = 0;
  raw->m_path = path;
  raw->m_name = name;
  raw->m_runtimeValue = 1;
  if (type == kType360Wrapping && g_project.GetImageCount() > 0) {
    // Only once the new image has loaded does the old one go.
    RemoveImageAt(0);
  }
  g_project.InsertImage(std::move(record));
  CloseOrphanImageWindows();
  RefreshImageViews();
  UpdateImageTitles();
  RefreshPages(RefreshCode::ImageAdded, IndexOfRecord(raw), 0, &doc->Bitmap());
  if (type == kTypePhotoStitching || type == kTypeLensWizard2 || type == kTypeLensWizard3) DropImagesBeyond(largest);
  UpdateCommandStates();
  return true;
}

// The photo numbered above the type's largest number leaves the project,
// its window first.
void CMainFrame::DropImagesBeyond(int largest) {
  while (g_project.GetImageCount() > 0 && g_project.GetLastImageNumber() > largest)
    RemoveImageAt(g_project.GetImageCount() - 1);
}

bool CMainFrame::OpenImageWindow(int index) {
  CImage* record = g_project.GetImage(index);
  if (!record) return false;
  if (RestoreImageWindow(record)) return true;
  WaitCursor wait;
  CImageDoc* doc = CImageDoc::CreateImageWindow(*this, record, ImageTitle(record->m_number, record->m_name));
  // The load size is the one the run reads; the displayed pair is swapped
  // when the project is turned and would pick another resolution.
  if (doc->OpenImageFile(record->m_path, record->LoadWidth(), record->LoadHeight(), &record->m_block,
                         static_cast<uint32_t>(record->m_number), 0) != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    doc->Frame()->DestroyWindow();
    return false;
  }
  record->m_runtimeValue = 1;
  m_imageDocs.push_back(doc);
  UpdateImageTitles();
  RefreshPages(RefreshCode::WindowOpened, index, 0, &doc->Bitmap());
  UpdateCommandStates();
  return true;
}

bool CMainFrame::RestoreImageWindow(const CImage* record) {
  CImageDoc* doc = DocumentFor(record);
  if (!doc || !doc->Frame()) return false;
  CImageChildFrame* frame = doc->Frame();
  if (frame->isMinimized() || frame->isMaximized()) frame->showNormal();
  BringIntoView(frame);
  m_mdi->setActiveSubWindow(frame);
  return true;
}

bool CMainFrame::CloseImageWindowFor(const CImage* record) {
  CImageDoc* doc = DocumentFor(record);
  if (!doc || !doc->Frame()) return false;
  doc->Frame()->DestroyWindow();
  // The document leaves the array as it closes; make sure of it.
  m_imageDocs.erase(std::remove(m_imageDocs.begin(), m_imageDocs.end(), doc), m_imageDocs.end());
  return true;
}

void CMainFrame::CloseResultWindow() {
  if (!m_resultFrame) return;
  CImageChildFrame* frame = m_resultFrame;
  m_resultFrame = nullptr;
  frame->DestroyWindow();
  RefreshPages(RefreshCode::WindowClosed, g_project.GetImageCount());
  UpdateCommandStates();
}

void CMainFrame::CloseAllImageWindows() {
  for (CImageChildFrame* f : ImageFrames()) f->DestroyWindow();
  m_imageDocs.clear();
  m_resultFrame = nullptr;
  RefreshPages(RefreshCode::AllWindowsClosed);
  UpdateCommandStates();
}

void CMainFrame::CloseOrphanImageWindows() {
  std::vector<CImageDoc*> orphans;
  for (CImageDoc* d : m_imageDocs) {
    bool found = false;
    for (int i = 0; i < g_project.GetImageCount() && !found; ++i) found = g_project.GetImage(i) == d->Record();
    if (!found) orphans.push_back(d);
  }
  for (CImageDoc* d : orphans) {
    d->SetRecord(nullptr);
    if (d->Frame()) d->Frame()->DestroyWindow();
    m_imageDocs.erase(std::remove(m_imageDocs.begin(), m_imageDocs.end(), d), m_imageDocs.end());
  }
}

int CMainFrame::IndexOfRecord(const CImage* record) {
  for (int i = 0; i < g_project.GetImageCount(); ++i)
    if (g_project.GetImage(i) == record) return i;
  return -1;
}

void CMainFrame::RemoveImageAt(int index) {
  CloseImageWindowFor(g_project.GetImage(index));
  g_project.RemoveImage(index);
  RefreshPages(RefreshCode::ImageRemoved, index);
  RefreshImageViews();
  UpdateImageTitles();
}

void CMainFrame::DropResult(bool refreshOverview) {
  CImageChildFrame* frame = m_resultFrame;
  m_resultFrame = nullptr;
  if (frame) frame->DestroyWindow();
  if (g_project.m_resultPath.empty()) return;
  g_project.m_resultPath.clear();
  g_project.m_suffix.clear();
  g_project.m_resultFolder.clear();
  RefreshPages(RefreshCode::ImageRemoved, g_project.GetImageCount());
  if (refreshOverview) RefreshPages(RefreshCode::Options);
}

void CMainFrame::RemoveSourceImage(CImage* record) {
  if (RestoreImageWindow(record)) return;
  const int index = IndexOfRecord(record);
  if (index < 0) return;
  RemoveImageAt(index);
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::CloseActiveImage() {
  CImageChildFrame* frame = ActiveImageFrame();
  if (!frame) return;
  WaitCursor wait;
  if (frame == m_resultFrame) {
    DropResult(false);
  } else if (const int index = IndexOfRecord(frame->Document().Record()); index >= 0) {
    RemoveImageAt(index);
  } else {
    frame->DestroyWindow();
  }
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::RemoveResultImage() {
  if (!m_resultFrame) return;
  m_mdi->setActiveSubWindow(m_resultFrame);
  if (!GetNotifier().AskYesNo("Do you want to remove the resulting image from the project?")) return;
  DropResult(true);
  SetProjectModified(true);
  UpdateCommandStates();
}

void CMainFrame::OnCloseImage() {
  CImageChildFrame* frame = ActiveImageFrame();
  if (!frame) return;
  // The window's own close asks the result's question.
  frame->close();
  UpdateCommandStates();
}

void CMainFrame::OnRemoveImage() {
  CImageChildFrame* frame = ActiveImageFrame();
  if (!frame) return;
  if (frame == m_resultFrame) {
    RemoveResultImage();
    return;
  }
  const int index = IndexOfRecord(frame->Document().Record());
  if (index < 0) return;
  if (!GetNotifier().AskYesNo("Do you want to remove this image from the project?")) return;
  WaitCursor wait;
  RemoveImageAt(index);
  SetProjectModified(true);
}

void CMainFrame::OnOpenAllImages() {
  for (int i = 0; i < g_project.GetImageCount(); ++i) OpenImageWindow(i);
}

void CMainFrame::ForEachView(const std::function<void(CImageDoc&)>& each) {
  std::vector<CImageDoc*> docs = m_imageDocs;
  if (m_resultFrame) docs.push_back(&m_resultFrame->Document());
  for (CImageDoc* d : docs)
    if (d->View()) each(*d);
}

void CMainFrame::RefreshImageViews() {
  for (CImageDoc* d : m_imageDocs)
    if (d->View()) {
      d->View()->LoadFlagIcons();
      d->View()->LoadFlagsFromImage();
      d->View()->viewport()->update();
    }
}

void CMainFrame::UpdateImageTitles() {
  for (CImageDoc* d : m_imageDocs) {
    const CImage* r = d->Record();
    if (!r) continue;
    const double zoom = d->View() ? d->View()->Zoom() : 1.0;
    d->SetTitle(QString("image #%1: %2 @ %3%")
                    .arg(r->m_number)
                    .arg(QString::fromStdString(r->m_name))
                    .arg(QString::number(zoom * 100.0, 'f', 0)));
  }
}

void CMainFrame::OnRotateAll(bool counterClockwise) {
  if (g_project.m_type == kType360Wrapping) return;
  WaitCursor wait;
  g_project.m_imageRotation = (g_project.m_imageRotation + (counterClockwise ? 90 : 270)) % 360;
  for (CImageDoc* d : std::vector<CImageDoc*>(m_imageDocs))
    if (d->RotateImage(counterClockwise ? 90 : -90) != g_errorStatus.SuccessValue()) g_errorStatus.Report();
  SetProjectModified(true);
}

void CMainFrame::OnProjectManager() {
  if (!m_projectFrame) return;
  if (m_projectFrame->isMinimized() || m_projectFrame->isMaximized()) {
    m_projectFrame->showNormal();
    m_mdi->setActiveSubWindow(m_projectFrame);
  } else {
    m_projectFrame->showMinimized();
  }
}

void CMainFrame::OnCascade() {
  // Each window a title bar lower and to the right of the one before, all of
  // one size that leaves the last one inside the area.
  std::vector<QMdiSubWindow*> windows;
  for (QMdiSubWindow* w : m_mdi->subWindowList(QMdiArea::StackingOrder))
    if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
  if (windows.empty()) return;
  const QSize area = m_mdi->viewport()->size();
  const int step = std::max(20, windows.front()->height() - windows.front()->widget()->height());
  const int n = static_cast<int>(windows.size());
  const int w = std::max(area.width() - step * (n - 1), area.width() * 2 / 3);
  const int h = std::max(area.height() - step * (n - 1), area.height() * 2 / 3);
  // Past the room left the cascade starts again at the top.
  const int room = std::max(1, std::min(area.width() - w, area.height() - h) / step + 1);
  for (int i = 0; i < n; ++i) {
    if (windows[i]->isMaximized()) windows[i]->showNormal();
    const int offset = step * (i % room);
    windows[i]->setGeometry(offset, offset, w, h);
    windows[i]->raise();
  }
  m_mdi->setActiveSubWindow(windows.back());
}

void CMainFrame::OnArrangeIcons() {
  // Minimised windows in a row along the bottom of the window area.
  int x = 0;
  const int bottom = m_mdi->viewport()->height();
  for (QMdiSubWindow* w : m_mdi->subWindowList()) {
    if (!w->isMinimized()) continue;
    w->move(x, bottom - w->height());
    x += w->width();
  }
}

void CMainFrame::OnHelpForActiveWindow() {
  HelpService::Instance().ShowContext(ActiveImageFrame() ? kHelpImageWindow : kHelpMainWindow);
}

void CMainFrame::OnContactUs() {
  const QString page = QDir(HelpService::HelpFolder()).absoluteFilePath("../Links/Contact.html");
  if (!QFileInfo(page).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(page))))
    HelpService::Instance().ShowContext(kHelpNoBrowser);
}

void CMainFrame::ActivateResult() {
  if (m_resultFrame) {
    if (m_resultFrame->isMinimized() || m_resultFrame->isMaximized()) m_resultFrame->showNormal();
    BringIntoView(m_resultFrame);
    m_mdi->setActiveSubWindow(m_resultFrame);
    return;
  }
  if (!ShowResultWindow(true)) g_errorStatus.Succeed();
}

bool CMainFrame::ShowResultWindow(bool fromFile, std::unique_ptr<CRasterImage> result) {
  WaitCursor wait;
  // A run's result has no name of its own yet: "Resulting Image @ 100%".
  const QString title =
      fromFile ? "Resulting Image: " + QString::fromStdString(g_project.m_suffix) + " @ 100%" : "Resulting Image @ 100%";
  CImageDoc* doc = CImageDoc::CreateImageWindow(*this, nullptr, title);
  int r = g_errorStatus.FailureValue();
  if (fromFile) {
    r = doc->OpenImageFile(g_project.m_resultPath, g_project.ResultSavedWidth(), g_project.ResultSavedHeight(),
                           nullptr, 0, 1);
  } else {
    r = doc->AdoptRunResult(std::move(result));
    // Closing it asks whether to save it.
    if (r == g_errorStatus.SuccessValue()) doc->SetModifiedFlag(true);
  }
  m_statusBar->ClearProgress();
  if (r != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    if (doc->Frame()) doc->Frame()->DestroyWindow();
    m_resultFrame = nullptr;
    UpdateCommandStates();
    return false;
  }
  m_resultFrame = doc->Frame();
  UpdateCommandStates();
  m_statusBar->RepaintNow();
  RefreshPages(RefreshCode::Options);
  if (fromFile) RefreshPages(RefreshCode::WindowOpened, g_project.GetImageCount(), 0, &doc->Bitmap());
  return true;
}

void CMainFrame::MoveImages(int dropPosition, std::vector<int> indices) {
  std::sort(indices.begin(), indices.end());
  int j = std::min(dropPosition, g_project.GetImageCount());
  int movedFromBefore = 0;
  for (int s : indices) {
    const int from = s < j ? s - movedFromBefore : s;
    if (from < 0 || from >= g_project.GetImageCount()) continue;
    g_project.MoveImage(from, j);
    RefreshPages(RefreshCode::ImageMoved, from, j);
    if (from < j)
      ++movedFromBefore;
    else
      ++j;
  }
  RefreshImageViews();
  UpdateImageTitles();
  SetProjectModified(true);
}

void CMainFrame::NotifyProjectManager() { RefreshPages(RefreshCode::Reselect); }

int CMainFrame::TotalImageMegabytes() const {
  if (g_project.m_type == kTypeNone || g_project.GetImageCount() == 0) return 0;
  double total = 0.0;
  for (int i = 0; i < g_project.GetImageCount(); ++i) {
    const CImage* img = g_project.GetImage(i);
    total += static_cast<double>(img->Width()) * static_cast<double>(img->Height());
  }
  total *= g_project.GetImage(0)->m_byteFlag ? 1.0 : 3.0;
  return static_cast<int>(total / 1048576.0);
}

void CMainFrame::ChooseCropFolder() {
  if (g_project.m_type != kTypeCropping) return;
  FileDialogRequest request;
  request.title = "Folder for resulting cropped images";
  request.startFolder = g_project.m_resultFolder.empty() ? WorkingFolder()
                                                         : QString::fromStdString(g_project.m_resultFolder);
  const FileDialogResult chosen = GetFileChooser().ChooseFolder(this, request);
  if (!chosen.accepted || chosen.path().isEmpty()) return;
  g_project.m_resultFolder = chosen.path().toStdString();
  RefreshPages(RefreshCode::Options);
  SetProjectModified(true);
}

// ------------------------------------------------------------------ events

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A run is stopped first, and its end awaited with the event loop running,
  // so that whatever it still hands over finds its window.
  if (m_runs.IsRunActive()) {
    OnStop();
    WaitForRunEnd();
  }
  if (!AskToCloseResultAndProject()) {
    event->ignore();
    return;
  }
  emit closing();
  m_closing = true;
  HelpService::Instance().CloseWindow();
  event->accept();
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
  activateWindow();
  update();
  m_mainContextMenu->popup(event->globalPos());
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->acceptProposedAction();
  if (!paths.isEmpty()) emit filesDropped(paths);
}

bool CMainFrame::BringResultTo360() { return rovane::BringResultTo360(*this); }

void CMainFrame::WatchCommandStates(QObject* context, std::function<void()> changed) {
  connect(this, &CMainFrame::commandStatesUpdated, context, std::move(changed));
}

bool BringResultTo360(CMainFrame& frame) {
  g_bringResultTo360 = 1;
  struct ClearFlag {
    ~ClearFlag() { g_bringResultTo360 = 0; }
  } clearFlag;
  if (CImageChildFrame* result = frame.ResultFrame())
    if (!result->Document().SaveModified()) return false;
  if (g_project.m_resultPath.empty()) return false;
  if (CProjectDoc* doc = frame.ProjectDoc())
    if (!doc->SaveModified()) return false;
  const std::string path = g_project.m_resultPath;
  frame.CloseProject();
  g_project.m_type = kType360Wrapping;
  g_project.ResetToDefaults();
  g_project.LoadOptions();
  g_project.LoadAdvancedOptions();
  frame.CreateProjectWindow(std::make_unique<CProjectDoc>());
  frame.FindProjectFrame();
  int width = 0, height = 0;
  if (!ChooseLoadSize(&frame, path, width, height)) return false;
  const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  frame.AddSourceImage(path, name, width, height);
  if (g_twainAcquiring) frame.UpdateCommandStates();
  return true;
}


}  // namespace rovane

namespace rovane {

bool CMainFrame::GetFlagPosition(int number, int index, const CRasterImage*& bitmap, CDPointValue& point) {
  return FindFlagPosition(m_imageDocs, number, index, bitmap, point);
}

void CMainFrame::CopyFlagToAllImages(int sourceIndex, int k) { CopyFlagToAll(m_imageDocs, sourceIndex, k); }

void CMainFrame::FlagsChanged(int imageIndex) { emit m_project.flagsChanged(imageIndex); }

void CMainFrame::LockCropFlags() {
  if (g_project.m_type != kTypeCropping) return;
  for (int k : {0, 1, 3}) CopyFlagToAllImages(0, k);
}

}  // namespace rovane
