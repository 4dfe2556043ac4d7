/*
 * Starts the desktop program: it builds the main frame, restores and saves window placement, the
 * working folder and the four-entry recent-file list in the user profile, wires the main frame's
 * signals and an application-wide key filter, opens a project named on the command line, and shows
 * the main window directly or through a splash hook. InitInstance has to run before anything else
 * here, because every other method uses the main frame it creates. Project files are opened from
 * the menu, the recent list and drops; each path first checks the ".rvp" extension, then asks the
 * open windows' questions, and then opens through OpenDocumentFile, which records successes in the
 * recent list.
 */
#include "shell/frame/KelvaroApp.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPrinter>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "imagewin/FileChooser.h"
#include "imagewin/ImageDoc.h"
#include "imagewin/WindowFit.h"
#include "platform/ProfileStore.h"
#include "shell/batch/CommandLine.h"
#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/PrintSetupDialog.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/frame/KeyRule.h"
#include "shell/frame/MainFrame.h"
#include "shell/project/ProjectWindow.h"

// Resources of a static library are registered by hand.
static void InitShellResources() { Q_INIT_RESOURCE(shell); }

namespace rovane {

// Profile section names; the backslash in each is a character of the name.
const char* const kWindowPositionSection = "Settings\\WindowPosition";
const char* const kFolderSelectionSection = "Settings\\FolderSelection";
const char* const kFirstTimeSection = "Settings\\FirstTime";
const char* const kOptionsFirstTimeSection = "settings\\options";

namespace {

constexpr const char* kRecentSection = "Recent File List";
constexpr int kRecentCount = 4;
// The value the first-run markers in the profile must hold for the first-run steps to count as
// done.
constexpr int kFirstRunDone = 3;

// Kept as a function-local static, so the hook exists on first use whatever the order of static
// initialisation.
CKelvaroApp::SplashHook& InstalledSplashHook() {
  static CKelvaroApp::SplashHook hook;
  return hook;
}

}  // namespace

CKelvaroApp::CKelvaroApp() { InitShellResources(); }

// The filter is removed before the main frame is destroyed, because its callbacks hold a raw
// pointer to the frame; after the removal no key event can reach them.
CKelvaroApp::~CKelvaroApp() {
  if (m_keyFilter) qApp->removeEventFilter(m_keyFilter.get());
  m_mainFrame.reset();
}

// One printer for the whole program, created on first use and shared by printing, preview and
// Print Setup, so paper choices carry over.
QPrinter& CKelvaroApp::Printer() {
  static QPrinter printer;
  return printer;
}

void CKelvaroApp::SetSplashHook(SplashHook hook) { InstalledSplashHook() = std::move(hook); }

// Requires m_mainFrame to exist already. Recent entries File1 to File4 are read in order, and
// empty entries are skipped, so the list closes up its gaps.
void CKelvaroApp::LoadSettings() {
  const ProfileSnapshot s = UserProfile().Load();
  m_recentFiles.clear();
  for (int i = 1; i <= kRecentCount; ++i) {
    const std::string path = s.GetString(kRecentSection, "File" + std::to_string(i), "");
    if (!path.empty()) m_recentFiles.push_back(path);
  }
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The saved rectangle is used only if all four edges are present and it has a positive size:
  // left 100, right 1124, top 50, bottom 770 gives a 1024 x 720 window at (100, 50).
  if (s.TryGetInt(kWindowPositionSection, "left", left) && s.TryGetInt(kWindowPositionSection, "top", top) &&
      s.TryGetInt(kWindowPositionSection, "right", right) && s.TryGetInt(kWindowPositionSection, "bottom", bottom) &&
      right > left && bottom > top) {
    m_mainFrame->setGeometry(left, top, right - left, bottom - top);
    // A position saved on a larger or another screen is brought back inside this one.
    if (const QRect room = ClientRoomOnScreen(m_mainFrame.get()); !room.isEmpty())
      m_mainFrame->setGeometry(FitInside(m_mainFrame->geometry(), room));
  } else {
    // Default size when no usable position was saved.
    m_mainFrame->resize(1024, 720);
  }
  SetWorkingFolder(QString::fromStdString(s.GetString(kFolderSelectionSection, "WorkingDirectory", "")));
}

void CKelvaroApp::SaveSettings() {
  // The normal geometry stores a maximised window's restored size; the maximised state itself is
  // stored separately below.
  QRect r = m_mainFrame->normalGeometry();
  if (!r.isValid()) r = m_mainFrame->geometry();
  // Right and bottom are stored as left + width and top + height, not as QRect::right() (which is
  // one less), so LoadSettings' right - left gives back the same width.
  std::vector<ProfileValue> values = {
      ProfileValue::Int(kWindowPositionSection, "left", r.left()),
      ProfileValue::Int(kWindowPositionSection, "top", r.top()),
      ProfileValue::Int(kWindowPositionSection, "right", r.left() + r.width()),
      ProfileValue::Int(kWindowPositionSection, "bottom", r.top() + r.height()),
      ProfileValue::Int(kWindowPositionSection, "maximize", m_mainFrame->isMaximized() ? 1 : 0),
      ProfileValue::String(kFolderSelectionSection, "WorkingDirectory", WorkingFolder().toStdString()),
  };
  // All four slots are always written, with empty strings past the list's end, so older entries in
  // the profile are cleared.
  for (int i = 0; i < kRecentCount; ++i)
    values.push_back(ProfileValue::String(kRecentSection, "File" + std::to_string(i + 1),
                                          i < static_cast<int>(m_recentFiles.size()) ? m_recentFiles[i] : ""));
  UserProfile().Write(values);
}

// On a fresh profile both markers read 0: the tips are shown and the type defaults are reset in
// step A, then reset again in step B, and both markers are set to kFirstRunDone.
void CKelvaroApp::FirstRunSteps() {
  ProfileStore profile = UserProfile();
  // Step A, only once the main window shows: the tips, and the options of
  // every project type.
  if (m_mainFrame->isVisible()) {
    if (profile.GetInt(kFirstTimeSection, "FirstTime", 0) != kFirstRunDone) {
      HelpService::Instance().ShowContext(kHelpTips);
      CProject::ResetAllTypeDefaults();
    }
    // The marker is written on every visible start, not only the first.
    profile.WriteInt(kFirstTimeSection, "FirstTime", kFirstRunDone);
  }
  // Step B: options missing since the options were last reset.
  if (profile.GetInt(kOptionsFirstTimeSection, "FirstTime", 0) != kFirstRunDone) CProject::ResetAllTypeDefaults();
  profile.WriteInt(kOptionsFirstTimeSection, "FirstTime", kFirstRunDone);
}

// The main frame must exist before LoadSettings, which sizes it, and the key filter captures the
// frame's raw pointer, which the destructor relies on.
int CKelvaroApp::InitInstance(const CProjectCommandLineInfo& info, bool show) {
  InstallWindowFitter(qApp);
  QApplication::setWindowIcon(ProgramIcon());
  m_mainFrame = std::make_unique<CMainFrame>();
  LoadSettings();
  m_mainFrame->SetRecentFiles(m_recentFiles);
  m_mainFrame->SetCommandHandler(57601, [this] { OnOpenProject(); });
  m_mainFrame->SetCommandHandler(57606, [this] { OnPrintSetup(); });
  CMainFrame* frame = m_mainFrame.get();
  connect(m_mainFrame.get(), &CMainFrame::closing, this, [this] { SaveSettings(); });
  connect(m_mainFrame.get(), &CMainFrame::recentFileChosen, this,
          [this](const QString& p) { m_mainFrame->RunGuarded([this, p] { OpenAskingFirst(p); }); });
  connect(m_mainFrame.get(), &CMainFrame::filesDropped, this, [this](const QStringList& paths) {
    // The first project file of the drop opens; anything else is ignored.
    for (const QString& p : paths)
      if (HasProjectExtension(p.toStdString())) {
        m_mainFrame->RunGuarded([this, p] { OpenAskingFirst(p); });
        break;
      }
  });
  m_keyFilter = std::make_unique<KeyRuleFilter>([frame] { return frame->ProjectWindowActive(); },
                                                [frame](int key) { return frame->ActionForKey(key); });
  qApp->installEventFilter(m_keyFilter.get());

  if (!info.fileName.empty()) {
    // A relative path names the caller's file: the process's directory is never changed.
    const QString path = QFileInfo(QString::fromStdString(info.fileName)).absoluteFilePath();
    ProjectOpenOutcome outcome;
    if (!OpenDocumentFile(path, &outcome)) {
      // OpenDocumentFile returns null with no failure set when the extension is wrong, so that
      // case is reported here as not a project file.
      if (outcome.failure == ProjectOpenFailure::None) outcome.failure = ProjectOpenFailure::NotProjectFile;
      ReportOpenFailure(outcome);
      return 2;
    }
  }
  // Hidden start: the event loop still runs, but the window is not shown and the first-run steps
  // do not run.
  if (!show) return -1;
  if (InstalledSplashHook()) {
    // The QPointer makes a late call from the splash do nothing if the application object is
    // already gone.
    QPointer<CKelvaroApp> self(this);
    InstalledSplashHook()([self] {
      if (self) self->ShowMainWindow();
    });
  } else {
    ShowMainWindow();
  }
  return -1;
}

void CKelvaroApp::ShowMainWindow() {
  const ProfileSnapshot s = UserProfile().Load();
  // Uses the maximize flag SaveSettings wrote at the last close.
  if (s.GetInt(kWindowPositionSection, "maximize", 0) == 1)
    m_mainFrame->showMaximized();
  else
    m_mainFrame->show();
  FirstRunSteps();
}

CProjectDoc* CKelvaroApp::NewProjectDocument() {
  auto doc = std::make_unique<CProjectDoc>();
  CProjectDoc* d = doc.get();
  // Ownership passes to the main frame; the returned pointer belongs to it.
  m_mainFrame->CreateProjectWindow(std::move(doc));
  return d;
}

CImageDoc* CKelvaroApp::NewImageDocument(CImage* record, const QString& title) {
  return CImageDoc::CreateImageWindow(*m_mainFrame, record, title);
}

CProjectDoc* CKelvaroApp::OpenDocumentFile(const QString& path, ProjectOpenOutcome* outcome) {
  // A local outcome serves callers that pass null, so the code below always writes through one
  // reference.
  ProjectOpenOutcome local;
  ProjectOpenOutcome& out = outcome ? *outcome : local;
  out = ProjectOpenOutcome{};
  // The extension is checked before CloseProject, so a wrong name leaves the open project
  // untouched.
  if (!HasProjectExtension(path.toStdString())) return nullptr;
  m_mainFrame->CloseProject();
  auto doc = std::make_unique<CProjectDoc>();
  if (!doc->OpenProjectFile(path.toStdString(), out)) {
    // A failed read clears the global project and resets the error status, so no partly read
    // project or pending error stays behind.
    g_project.Clear();
    g_errorStatus.Succeed();
    return nullptr;
  }
  CProjectDoc* d = doc.get();
  m_mainFrame->CreateProjectWindow(std::move(doc));
  // Even after a successful read, the open counts as failed unless the project window was created,
  // and then the file is not added to the recent list.
  if (!m_mainFrame->ProjectFrame()) return nullptr;
  AddRecentFile(QFileInfo(path).absoluteFilePath().toStdString());
  return d;
}

void CKelvaroApp::ReportOpenFailure(const ProjectOpenOutcome& outcome) {
  const std::string text = ProjectOpenFailureText(outcome);
  // An outcome with no text shows no message.
  if (!text.empty()) GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation);
}

void CKelvaroApp::OpenAndReport(const QString& path) {
  FollowChosenFile(path);
  if (!HasProjectExtension(path.toStdString())) {
    // The file's path is added below the standard text so the user can see which file was refused.
    GetNotifier().ShowMessage(std::string(kNotProjectFileText) + "\nFile: " + path.toStdString(),
                              Notifier::Icon::Exclamation);
    return;
  }
  ProjectOpenOutcome outcome;
  if (!OpenDocumentFile(path, &outcome)) ReportOpenFailure(outcome);
}

void CKelvaroApp::OnOpenProject() {
  // Declining to close the open result or project cancels before the dialog appears.
  if (!m_mainFrame->AskToCloseResultAndProject()) return;
  FileDialogRequest request;
  request.title = "Open";
  request.helpContext = kHelpCommandBase + kCmdOpenProject;
  request.filter = "Project files (*.rvp);;All Files (*)";
  request.startFolder = WorkingFolder();
  const FileDialogResult chosen = GetFileChooser().OpenFile(m_mainFrame.get(), request);
  if (!chosen.accepted || chosen.path().isEmpty()) return;
  OpenAndReport(chosen.path());
}

void CKelvaroApp::OpenAskingFirst(const QString& path) {
  // A file that is not a project is dropped before any save question is asked.
  if (!HasProjectExtension(path.toStdString())) return;
  if (!m_mainFrame->AskToCloseResultAndProject()) return;
  OpenAndReport(path);
}

// Moves the path to the front and keeps at most four entries: [a, b, c, d] plus c gives [c, a, b,
// d], then plus e gives [e, c, a, b].
void CKelvaroApp::AddRecentFile(const std::string& path) {
  m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), path), m_recentFiles.end());
  m_recentFiles.insert(m_recentFiles.begin(), path);
  if (m_recentFiles.size() > kRecentCount) m_recentFiles.resize(kRecentCount);
  m_mainFrame->SetRecentFiles(m_recentFiles);
}

void CKelvaroApp::OnPrintSetup() {
  // The printer and its paper; Qt's page setup offers paper only and cannot
  // serve a PDF printer.
  CPrintSetupDialog dialog(Printer(), m_mainFrame.get());
  // Lets context help on the dialog open the Print Setup topic.
  HelpService::SetContext(&dialog, kHelpCommandBase + kCmdPrintSetup);
  dialog.exec();
}

}  // namespace rovane
