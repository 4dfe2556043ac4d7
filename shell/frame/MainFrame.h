// The main window: the window area with the project window and the image
// windows, the menus, the tool bar and the status bar. The commands live in
// their groups (ProjectCommands, ImageCommands, LayoutCommands, RunCommands,
// SchedulerCommands, ScannerCommands, HelpCommands); the window makes the
// groups, builds its menus from their actions and applies the commands' states.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/LensSearch.h"
#include "engine/ProjectRun.h"
#include "imagewin/ImageChildFrame.h"
#include "imagewin/StatusBar.h"
#include "shell/dialogs/Scheduler.h"
#include "shell/frame/Commands.h"
#include "shell/frame/GuiRunSink.h"
#include "shell/frame/WindowLayout.h"
#include "shell/project/ProjectDocument.h"
#include "shell/project/ProjectWindow.h"
#include "shell/project/ProjectWindowHost.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace rovane {

class CImage;
class CImageDoc;
class CommandGroup;
class HelpCommands;
class ImageCommands;
class LayoutCommands;
class ProjectCommands;
class RunCommands;
class ScannerCommands;
class SchedulerCommands;
class CImageChildFrame;
class CProjectChildFrame;
class CProjectDoc;
class CProjectView;

// The size a file is to be read at: its own (0, 0), or the resolution the
// user picks for a PhotoCD or FlashPix file; false when the user cancelled.
bool ChooseLoadSize(QWidget* parent, const std::string& path, int& width, int& height);

class CMainFrame : public QMainWindow, public ProjectWindowHost, public ImageBitmapProvider {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  // ---- ImageWindowHost
  QMdiArea* MdiArea() override { return m_mdi; }
  QWidget* MainWindow() override { return this; }
  std::vector<CImageDoc*>& ImageDocuments() override { return m_imageDocs; }
  CImageChildFrame* ResultFrame() const override { return m_resultFrame.data(); }
  void SetResultFrame(CImageChildFrame* frame) override;
  void RefreshPages(RefreshCode code, int position = 0, int extra = 0, const CRasterImage* bitmap = nullptr) override;
  void SaveProject() override;
  void SaveProjectAs() override;
  void SetProjectModified(bool modified) override;
  void RefreshCommands() override { UpdateCommandStates(); }
  CZelStatusBar& StatusBar() override { return *m_statusBar; }
  RunSink* ProgressSink() override { return m_runSink.get(); }
  void FillImageContextMenu(QMenu& menu) override;
  void ImageWindowMade(CImageChildFrame& frame) override;
  bool GetFlagPosition(int number, int index, const CRasterImage*& bitmap, CDPointValue& point) override;
  void CopyFlagToAllImages(int sourceIndex, int k) override;
  void FlagsChanged(int imageIndex) override;
  // Cropping: flags 0, 1 and 3 of the first image go to every image.
  void LockCropFlags() override;

  // ---- Commands
  using Handler = std::function<void()>;
  // The action of a command, made once with the window; null for an unknown id.
  QAction* Action(int id) const;
  // Installs the handler a command runs (replacing any); without a handler a
  // command stays disabled.
  void SetCommandHandler(int id, Handler handler);
  bool HasCommandHandler(int id) const { return m_handlers.count(id) != 0; }
  // Runs a command as its menu entry would (nothing when it is disabled).
  void RunCommand(int id);
  // Runs `command` as a command: out of memory is told, the states follow.
  void RunGuarded(const Handler& command);
  ShellState CurrentState() const;
  void UpdateCommandStates();
  // The main window's action for a key combination (Qt key | modifiers).
  QAction* ActionForKey(int keyCombination) const;
  // The list of recent project files shown in the File menu.
  void SetRecentFiles(const std::vector<std::string>& paths);

  // ---- Project window
  // Puts `doc` into a new project window and makes it the current one.
  CProjectChildFrame* CreateProjectWindow(std::unique_ptr<CProjectDoc> doc);
  bool FindProjectFrame();
  CProjectChildFrame* ProjectFrame() const { return m_projectFrame.data(); }
  CProjectView* ProjectView() const;
  // Where every change of the project is announced to the windows that show it.
  ProjectDocument& Project() { return m_project; }
  CProjectDoc* ProjectDoc() const;
  bool ProjectWindowActive() const;
  // The result's save question, then the project's: false when either was
  // cancelled (nothing is closed then).
  bool AskToCloseResultAndProject();

  // ---- The command groups
  ProjectCommands& ProjectGroup() { return *m_projectCommands; }
  ImageCommands& ImageGroup() { return *m_imageCommands; }
  LayoutCommands& LayoutGroup() { return *m_layoutCommands; }
  RunCommands& RunGroup() { return *m_runCommands; }
  SchedulerCommands& SchedulerGroup() { return *m_schedulerCommands; }
  ScannerCommands& ScannerGroup() { return *m_scannerCommands; }
  HelpCommands& HelpGroup() { return *m_helpCommands; }

  // ---- Operations on images and windows
  void OnCloseProject();
  void OnAddImages() override;
  // Adds a source image from `path`; width and height 0 read the file's own size.
  bool AddSourceImage(const std::string& path, const std::string& name, int width, int height) override;
  bool OpenImageWindow(int index) override;
  bool RestoreImageWindow(const CImage* record) override;
  bool CloseImageWindowFor(const CImage* record) override;
  void CloseResultWindow() override;
  void CloseProject();
  void CloseAllImageWindows();
  void CloseOrphanImageWindows();
  void RemoveSourceImage(CImage* record) override;
  void CloseActiveImage() override;
  void RemoveResultImage() override;
  void RefreshImageViews() override;
  void ForEachView(const std::function<void(CImageDoc&)>& each);
  void UpdateImageTitles();
  void ActivateResult() override;
  // Opens the resulting image in its window: the saved result file, or a
  // run's `result`, which the window then owns. False after a failure, which
  // was reported.
  bool ShowResultWindow(bool fromFile, std::unique_ptr<CRasterImage> result = nullptr);
  void MoveImages(int dropPosition, std::vector<int> indices) override;
  void NotifyProjectManager() override;
  int TotalImageMegabytes() const;
  void ChooseCropFolder() override;
  bool BringResultTo360() override;
  // The document whose window shows `record`, or null.
  CImageDoc* DocumentFor(const CImage* record) const override;
  CImageChildFrame* ActiveImageFrame() const;

  // ---- Runs
  void OnFullRun();
  void OnPreviewRun();
  // A source image's bitmap for the lens fine tuning: its open window's,
  // else loaded from the working copy.
  const CRasterImage* GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) override;
  RunController& Runs() override { return m_runs; }
  GuiRunSink& RunMessages() { return *m_runSink; }
  RunSink& RunMessageSink() override { return *m_runSink; }
  ImageBitmapProvider& ImageBitmaps() override { return *this; }
  void WatchCommandStates(QObject* context, std::function<void()> changed) override;
  // False while a run is active or its worker still unwinds.
  bool RunIdle() const override;
  // The notice that the image windows were closed for memory; null when gone.
  QWidget* MemoryNotice() const;

  // ---- Scheduler
  void OnTimer();
  QTimer* SchedulerTimer() const;
  void SetSchedulerClock(SchedulerClock clock);
  // What the scheduled minute starts: Full Run.
  void SetScheduledRun(Handler run);

 signals:
  // The user closes the main window and every question was answered.
  void closing();
  void filesDropped(const QStringList& paths);
  void recentFileChosen(const QString& path);
  // The commands were enabled anew: a run started or ended, a window or the
  // project changed.
  void commandStatesUpdated();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class CommandGroup;
  friend class ImageCommands;
  friend class LayoutCommands;
  friend class RunCommands;

  void MakeCommands();
  void MakeMenus();
  void MakeToolBar();
  void ShowMenusFor(bool projectOpen);
  void OnActionTriggered(int id);
  void FillWindowMenu();
  void ShowProjectPopup(QPoint globalPos);
  void UpdateTitle();
  std::vector<CImageChildFrame*> ImageFrames() const;
  bool CloseResultAsked();
  void DropImagesBeyond(int largest);
  static int IndexOfRecord(const CImage* record);
  // The source image at `index` leaves the project, its window first.
  void RemoveImageAt(int index);
  // The result's window goes and the project forgets its result.
  void DropResult(bool refreshOverview);

  ProjectDocument m_project;
  QMdiArea* m_mdi;
  QToolBar* m_toolBar = nullptr;
  QPointer<CProjectChildFrame> m_projectFrame;
  QPointer<CImageChildFrame> m_resultFrame;
  std::vector<CImageDoc*> m_imageDocs;
  CZelStatusBar* m_statusBar = nullptr;
  // Declared after the status bar it reports to, and before the controller
  // whose worker may still hold it.
  std::unique_ptr<GuiRunSink> m_runSink;
  RunController m_runs;
  std::map<int, QAction*> m_actions;
  std::map<int, Handler> m_handlers;
  std::unique_ptr<ProjectCommands> m_projectCommands;
  std::unique_ptr<ImageCommands> m_imageCommands;
  std::unique_ptr<LayoutCommands> m_layoutCommands;
  std::unique_ptr<RunCommands> m_runCommands;
  std::unique_ptr<SchedulerCommands> m_schedulerCommands;
  std::unique_ptr<ScannerCommands> m_scannerCommands;
  std::unique_ptr<HelpCommands> m_helpCommands;
  std::vector<QMenu*> m_menusNoProject;
  std::vector<QMenu*> m_menusProject;
  QMenu* m_windowMenu = nullptr;
  // The main window's own context menu, and the one the project window shows.
  QMenu* m_mainContextMenu = nullptr;
  QMenu* m_projectContextMenu = nullptr;
  QAction* m_toolBarToggle = nullptr;
  QAction* m_statusBarToggle = nullptr;
  std::vector<QAction*> m_recentActions;
  std::vector<QAction*> m_recentSeparators;
  bool m_closing = false;
};

// Carries the resulting image into a new 360 Wrapping project: the result
// saved to a file first, the project closed after its save question. False
// when it ended early (a refusal, a cancel, no saved result).
bool BringResultTo360(CMainFrame& frame);

}  // namespace rovane
