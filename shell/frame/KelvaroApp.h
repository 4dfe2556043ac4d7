// The desktop program's start: the settings it keeps, the main window, the
// project named on the command line, the first-run steps; and the opening of
// project files from the menu, the recent-file list and drops.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/batch/ProjectOpen.h"

class QPrinter;
class QWidget;

namespace rovane {

class CImage;
class CImageDoc;
class CMainFrame;
class CProjectDoc;
class CProjectCommandLineInfo;
class KeyRuleFilter;

// Profile sections and values the shell keeps.
extern const char* const kWindowPositionSection;    // "Settings\WindowPosition"
extern const char* const kFolderSelectionSection;   // "Settings\FolderSelection"
extern const char* const kFirstTimeSection;         // "Settings\FirstTime"
extern const char* const kOptionsFirstTimeSection;  // "settings\options"

class CKelvaroApp : public QObject {
  Q_OBJECT
 public:
  CKelvaroApp();
  ~CKelvaroApp() override;

  // The interactive start. Returns -1 when the event loop is to run, else
  // the process's exit code (2: the project named on the command line could
  // not be opened). `show` false keeps the main window hidden (tests).
  int InitInstance(const CProjectCommandLineInfo& info, bool show = true);

  CMainFrame* MainFrame() const { return m_mainFrame.get(); }

  // An empty project document in a new project window.
  CProjectDoc* NewProjectDocument();
  // An empty image document in a new, hidden image window.
  CImageDoc* NewImageDocument(CImage* record, const QString& title);
  // Opens a project file: null for a name without ".rvp" (nothing happens)
  // or when it could not be read (`outcome` says why).
  CProjectDoc* OpenDocumentFile(const QString& path, ProjectOpenOutcome* outcome = nullptr);
  // The Open Project command.
  void OnOpenProject();
  // A recent file or a dropped file: asks the open windows' save questions
  // first; anything but a project file is ignored.
  void OpenAskingFirst(const QString& path);

  const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }
  // The program's one printer.
  static QPrinter& Printer();
  // What runs in place of showing the main window at start (the splash
  // window): it is handed the step that shows the main window, to call when
  // the main window is to appear.
  using SplashHook = std::function<void(std::function<void()> showMainWindow)>;
  static void SetSplashHook(SplashHook hook);

 private:
  void OpenAndReport(const QString& path);
  void ReportOpenFailure(const ProjectOpenOutcome& outcome);
  void AddRecentFile(const std::string& path);
  void LoadSettings();
  void SaveSettings();
  void FirstRunSteps();
  // Shows the main window as the settings say, then the first-run steps.
  void ShowMainWindow();
  void OnPrintSetup();

  std::unique_ptr<CMainFrame> m_mainFrame;
  std::unique_ptr<KeyRuleFilter> m_keyFilter;
  std::vector<std::string> m_recentFiles;
};

}  // namespace rovane
