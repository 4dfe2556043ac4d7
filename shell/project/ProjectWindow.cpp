/*
 * Implements the project window's three layers. CProjectDoc opens and saves g_project through the
 * project-file functions and keeps the path, the untitled name and the modified flag, emitting
 * titleChanged whenever the title may change; CProjectChildFrame listens and rewrites its window
 * title. CProjectView builds a tab sheet from PagesOfType, asking the page-maker registry (filled
 * in its constructor) for each page and falling back to an empty CProjectPage, then fixes its size
 * around the sheet, the Help button and the logo. RefreshPages sends Options changes to the
 * overview and two options pages, and every other change to the Images page. The frame calls its
 * ended hook once, whichever of close, DestroyWindow or destruction comes first.
 */
#include "shell/project/ProjectWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QStyle>
#include <QTabBar>
#include <algorithm>
#include <map>

#include "core/Archive.h"
#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "imagewin/FileChooser.h"
#include "imagewin/SubWindowKeys.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/project/LensPage.h"
#include "shell/project/OptionPages.h"
#include "shell/project/PropImages.h"

namespace rovane {

namespace {
// Shared by every document; only UntitledName increments it, so each untitled project gets the
// next number.
int g_untitledCount = 0;
}

CProjectDoc::CProjectDoc() = default;

const QString& CProjectDoc::UntitledName() const {
  // Numbered when first needed: a document that opens a file never takes a
  // number, so "Project2" is the second new project, not the second window.
  if (m_untitled.isEmpty()) m_untitled = QString("Project%1").arg(++g_untitledCount);
  return m_untitled;
}

bool CProjectDoc::OpenProjectFile(const std::string& path, ProjectOpenOutcome& outcome) {
  // On failure nothing in the document changes: path, flag and title stay as they were.
  if (!rovane::OpenProjectFile(path, outcome)) return false;
  // Stored as an absolute path, so a later Save writes back to the same file whatever the working
  // folder becomes.
  m_path = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
  // A relinked project differs from its file, so it opens modified; SetModifiedFlag emits only
  // when the flag changes, so the emit below is still needed for the new name.
  SetModifiedFlag(outcome.relinked);
  emit titleChanged();
  return true;
}

bool CProjectDoc::SaveProjectFile(const std::string& path) {
  ArchiveError error;
  // The archive's own error text is preferred; the global status message is the fallback when it
  // is empty.
  if (rovane::SaveProjectFile(path, g_project, error) != g_errorStatus.SuccessValue()) {
    std::string text = error.text;
    if (text.empty()) text = g_errorStatus.GetMessageText();
    // Resets the global status once its message is taken, so later checks do not see this failure.
    g_errorStatus.Succeed();
    GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation);
    return false;
  }
  // Stored as given, unlike OpenProjectFile, which makes the path absolute.
  m_path = path;
  SetModifiedFlag(false);
  emit titleChanged();
  return true;
}

bool CProjectDoc::Save() {
  // An untitled document has no path, so Save becomes Save As.
  if (m_path.empty()) return SaveAs();
  return SaveProjectFile(m_path);
}

// The Save Project As command, whose help topic the file dialog opens on F1.
constexpr int kSaveProjectAsCommand = 57604;

bool CProjectDoc::SaveAs() {
  FileDialogRequest request;
  request.title = "Save As";
  request.helpContext = kHelpCommandBase + kSaveProjectAsCommand;
  request.filter = "Project Files (*.rvp)";
  request.startFolder = WorkingFolder();
  // Suggests the untitled name (numbering it if this is its first use) or the current file name
  // without its folder.
  request.fileName = m_path.empty() ? UntitledName() : QFileInfo(QString::fromStdString(m_path)).fileName();
  const FileDialogResult chosen = GetFileChooser().SaveFile(nullptr, request);
  // A cancelled dialog or an empty path saves nothing and returns false, so SaveModified returns
  // false as well.
  if (!chosen.accepted || chosen.path().isEmpty()) return false;
  QString path = chosen.path();
  // Only a missing suffix gets .rvp: "plan" becomes "plan.rvp", while "plan.txt" is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += ".rvp";
  FollowChosenFile(path);
  return SaveProjectFile(path.toStdString());
}

bool CProjectDoc::SaveModified() {
  // An unmodified project closes without a question.
  if (!m_modified) return true;
  const std::string question = "Save changes to " + Title().toStdString() + "?";
  switch (GetNotifier().AskYesNoCancel(question, Notifier::Icon::Exclamation)) {
    case Notifier::Answer::Yes: return Save();
    case Notifier::Answer::No: return true;
    case Notifier::Answer::Cancel: return false;
  }
  // Reached only for an answer outside the three; treated like Cancel.
  return false;
}

void CProjectDoc::SetModifiedFlag(bool modified) {
  // Setting the same value again emits nothing, so repeated marks do not re-title the window.
  if (m_modified == modified) return;
  m_modified = modified;
  emit titleChanged();
}

QString CProjectDoc::Title() const {
  return m_path.empty() ? UntitledName() : QFileInfo(QString::fromStdString(m_path)).fileName();
}

// ------------------------------------------------------------------ pages

std::vector<PageEntry> PagesOfType(int projectType) {
  // The Images page is the second tab of every listed type.
  const PageEntry images{PageKind::Images, 239, "Images"};
  switch (projectType) {
    case kTypeImageStitching:
      return {{PageKind::Overview, 240, "Overview"}, images, {PageKind::Options1, 244, "Options"}};
    case kTypePhotoStitching:
      // Photo Stitching alone has three options pages; its last, 371, is the page without the
      // project menu.
      return {{PageKind::Overview, 302, "Overview"},
              images,
              {PageKind::Options1, 324, "Lens Selection"},
              {PageKind::Options2, 246, "Options"},
              {PageKind::Options3, 371, QString::fromUtf8("360° wrapping")}};
    case kTypeLensWizard2:
    case kTypeLensWizard3:
      return {{PageKind::Overview, 319, "Overview"}, images, {PageKind::Options1, 328, "Options"}};
    case kTypeCropping:
      return {{PageKind::Overview, 241, "Overview"}, images, {PageKind::Options1, 247, "Options"}};
    case kType360Wrapping:
      return {{PageKind::Overview, 286, "Overview"}, images, {PageKind::Options1, 285, "Options"}};
    // Unknown types get no pages, which BuildSheet turns into a small view without a sheet.
    default: return {};
  }
}

namespace {
// A function-local static exists before its first use, whatever order registration runs in.
std::map<int, PageMaker>& PageMakers() {
  static std::map<int, PageMaker> makers;
  return makers;
}
// The page that keeps its right click to itself.
constexpr int kSecondPhotoOptions = 371;
constexpr int kHelpButtonGap = 7;
}  // namespace

// A later registration for the same id replaces the earlier one, so each new view registering
// again does no harm.
void RegisterPageMaker(int templateId, PageMaker maker) { PageMakers()[templateId] = std::move(maker); }

bool HasPageMaker(int templateId) {
  const auto it = PageMakers().find(templateId);
  // An entry holding an empty function counts as no maker, matching BuildSheet's fallback.
  return it != PageMakers().end() && it->second;
}

CProjectPage::CProjectPage(CProjectView& view, PageEntry entry) : m_view(view), m_entry(std::move(entry)) {
  setObjectName(QString("Page%1").arg(m_entry.templateId));
  // Only the 371 page turns the project menu off.
  m_projectMenu = m_entry.templateId != kSecondPhotoOptions;
}

void CProjectPage::Refresh(RefreshCode, int, int, const CRasterImage*) {}

void CProjectPage::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted either way: the view behind would show the menu otherwise.
  event->accept();
  if (m_projectMenu) m_view.ShowContextMenu(event->globalPos());
}

// ------------------------------------------------------------------- view

CProjectView::CProjectView(ProjectWindowHost& frame, int projectType, QWidget* parent)
    : QWidget(parent), m_frame(frame), m_type(projectType) {
  setObjectName("ProjectView");
  // Registration must come before BuildSheet, which looks the makers up; built earlier, the pages
  // would be empty CProjectPages.
  RegisterPageMaker(239, [](CProjectView& view, const PageEntry& entry) { return new CPropImages(view, entry); });
  HelpService::Instance().AddPage(0x20000 + 239, "images-page.html");
  RegisterOptionPages();
  RegisterLensPage();
  BuildSheet();
}

CProjectView::~CProjectView() = default;

namespace {
// The least size of the pages, so that a project with few controls still
// shows its pictures and hints in a usual place.
constexpr QSize kSheetLeast(480, 360);
}  // namespace

void CProjectView::BuildSheet() {
  const std::vector<PageEntry> entries = PagesOfType(m_type);
  // A second call, or a type with no pages, leaves a fixed 200 by 120 view with no sheet, which
  // RefreshPages and HelpContext then skip.
  if (m_sheet || entries.empty()) {
    setFixedSize(200, 120);
    return;
  }
  m_sheet = new QTabWidget(this);
  m_sheet->setObjectName("Sheet");
  for (const PageEntry& entry : entries) {
    const auto maker = PageMakers().find(entry.templateId);
    // The fallback page keeps its tab and takes refreshes but shows nothing.
    CProjectPage* page = maker != PageMakers().end() && maker->second ? maker->second(*this, entry)
                                                                        : new CProjectPage(*this, entry);
    m_pages.push_back(page);
    HelpService::SetContext(page, 0x20000 + entry.templateId);
    m_sheet->addTab(page, entry.title);
  }
  m_sheet->move(0, 0);
  // As wide as the widest page wants, and as tall as the page that needs
  // most height at that width: hints and wrapped texts take the width given.
  // The sheet's own hint leaves out tabs it could scroll to: every tab shows.
  const int tabs =
      m_sheet->tabBar()->sizeHint().width() + 2 * m_sheet->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap);
  // Example: a 420-wide sheet hint with tabs needing 500 gives 500; if both are below 480, the
  // width is 480.
  const int width = std::max({kSheetLeast.width(), m_sheet->sizeHint().width(), tabs});
  // Height follows the chosen width when the sheet supports height-for-width, else its plain hint;
  // expandedTo then keeps it at least 360.
  const int height = m_sheet->hasHeightForWidth() ? m_sheet->heightForWidth(width) : m_sheet->sizeHint().height();
  m_sheet->resize(QSize(width, height).expandedTo(kSheetLeast));

  m_help = new QPushButton("Help", this);
  m_help->setObjectName("HelpButton");
  // At least 66 by 25, larger if the style needs more for the label.
  const QSize button = m_help->sizeHint().expandedTo(QSize(66, 25));
  m_help->resize(button);
  // right()+1 is the first pixel past the sheet, so the button ends 7 pixels in from the sheet's
  // right edge, just below it.
  m_help->move(m_sheet->geometry().right() + 1 - kHelpButtonGap - button.width(), m_sheet->geometry().bottom() + 1);
  connect(m_help, &QPushButton::clicked, this, &CProjectView::OnHelp);
  // The window's own topic (its tab bar, the Help button) is the active page's.
  HelpService::SetContext(this, HelpContext());
  connect(m_sheet, &QTabWidget::currentChanged, this, [this] { HelpService::SetContext(this, HelpContext()); });

  m_logo = new QLabel(this);
  m_logo->setObjectName("Logo");
  m_logo->setPixmap(QPixmap(":/rovane/icons/logo.png"));
  m_logo->resize(161, 27);
  // The logo sits at the left, on the same row as the Help button.
  m_logo->move(10, m_sheet->geometry().bottom() + 1);

  // The sheet plus the button row and the gap; this fixed size is also what sizeHint reports.
  setFixedSize(m_sheet->width(), m_sheet->height() + button.height() + kHelpButtonGap);
}

CProjectPage* CProjectView::Page(PageKind kind) const {
  // Returns the first page of that kind or null; every listed type has each kind at most once.
  for (CProjectPage* p : m_pages)
    if (p->Entry().kind == kind) return p;
  return nullptr;
}

// Null without a sheet; the 239 maker registered in the constructor makes this page a CPropImages.
CPropImages* CProjectView::ImagesPage() const { return static_cast<CPropImages*>(Page(PageKind::Images)); }

void CProjectView::RefreshPages(RefreshCode code, int index, int arg, const CRasterImage* image) {
  if (!m_sheet) return;
  if (code != RefreshCode::Options) {
    if (CProjectPage* images = Page(PageKind::Images)) images->Refresh(code, index, arg, image);
    return;
  }
  // The scheduler line of the overview, and the options pages that show the
  // result or the crop folder.
  if (CProjectPage* overview = Page(PageKind::Overview)) overview->Refresh(code, index, arg, image);
  for (CProjectPage* p : m_pages)
    if (p->Entry().templateId == kSecondPhotoOptions || p->Entry().templateId == 247) p->Refresh(code, index, arg, image);
}

int CProjectView::HelpContext() const {
  if (!m_sheet) return 0;
  const int tab = m_sheet->currentIndex();
  // A tab index outside the page list (-1 when there are no tabs) gives 0, meaning no topic.
  if (tab < 0 || tab >= static_cast<int>(m_pages.size())) return 0;
  return 0x20000 + m_pages[static_cast<size_t>(tab)]->Entry().templateId;
}

void CProjectView::OnHelp() {
  // A context of zero means no topic, so Help does nothing then.
  if (const int context = HelpContext()) HelpService::Instance().ShowContext(context);
}

void CProjectView::ShowContextMenu(QPoint globalPos) {
  // Without a hook from the main window, a right click shows nothing.
  if (contextMenuRequested) contextMenuRequested(globalPos);
}

void CProjectView::contextMenuEvent(QContextMenuEvent* event) {
  ShowContextMenu(event->globalPos());
  event->accept();
}

// ------------------------------------------------------------------ frame

CProjectChildFrame::CProjectChildFrame(std::unique_ptr<CProjectDoc> doc, ProjectWindowHost& frame)
    : m_doc(std::move(doc)), m_view(new CProjectView(frame, g_project.m_type)) {
  // The subwindow takes ownership of the view.
  setWidget(m_view);
  // Closing deletes the frame, and with it the document, so the destructor's guarded ended call
  // follows.
  setAttribute(Qt::WA_DeleteOnClose);
  // The project window keeps the size of its pages: it is minimised or
  // shown, never maximised.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  KeepCloseKeyOffCommands(*this);
  connect(m_doc.get(), &CProjectDoc::titleChanged, this, &CProjectChildFrame::UpdateTitle);
  // Sets the first title now, since the signal fires only on later changes.
  UpdateTitle();
  // Fits the frame to the view's fixed size, which its sizeHint reports.
  adjustSize();
}

CProjectChildFrame::~CProjectChildFrame() {
  // m_ended lets ended run once across close, DestroyWindow and destruction.
  if (!m_ended && ended) {
    m_ended = true;
    ended();
  }
}

void CProjectChildFrame::UpdateTitle() { setWindowTitle(m_doc->Title() + (m_doc->IsModified() ? " *" : "")); }

void CProjectChildFrame::DestroyWindow() {
  if (!m_ended && ended) {
    m_ended = true;
    ended();
  }
  // Hidden at once and deleted when control returns to the event loop; the destructor then skips
  // ended because m_ended is set.
  hide();
  deleteLater();
}

void CProjectChildFrame::closeEvent(QCloseEvent* event) {
  // mayClose is asked only before the window has ended, so a close after DestroyWindow is never
  // refused.
  if (!m_ended && mayClose && !mayClose()) {
    event->ignore();
    return;
  }
  if (!m_ended && ended) {
    m_ended = true;
    ended();
  }
  // The base handler completes the close; with WA_DeleteOnClose the frame is then deleted.
  QMdiSubWindow::closeEvent(event);
}

}  // namespace rovane
