/*
 * Implements the project document, view and frame. The document loads and saves g_project through
 * the project-file functions, keeps the path and modified flag, and emits titleChanged, which the
 * frame turns into its title, with " *" when modified. The frame owns the document and the view;
 * its ended callback runs at most once, from whichever of closeEvent, DestroyWindow or the
 * destructor comes first, guarded by m_ended.
 */
#include "shell/ProjectWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileInfo>

#include "core/Archive.h"
#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Project.h"
#include "core/ProjectFile.h"
#include "imagewin/FileChooser.h"
#include "shell/WorkingFolder.h"

namespace rovane {

namespace {
// Shared by all documents and never reset, so untitled names do not repeat within a run.
int g_untitledCount = 0;
}

CProjectDoc::CProjectDoc() : m_untitled(QString("Project%1").arg(++g_untitledCount)) {}

bool CProjectDoc::OpenProjectFile(const std::string& path, ProjectOpenOutcome& outcome) {
  if (!rovane::OpenProjectFile(path, outcome)) return false;
  // Kept absolute so a later Save writes the same file whatever the working folder is then.
  m_path = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
  SetModifiedFlag(outcome.relinked);
  // Emitted here too because SetModifiedFlag signals only when the flag changes, while the path
  // has changed in any case.
  emit titleChanged();
  return true;
}

bool CProjectDoc::SaveProjectFile(const std::string& path) {
  ArchiveError error;
  if (rovane::SaveProjectFile(path, g_project, error) != g_errorStatus.SuccessValue()) {
    std::string text = error.text;
    if (text.empty()) text = g_errorStatus.GetMessageText();
    // The status is reset so the failure does not linger; the old path and modified flag stay as
    // they were.
    g_errorStatus.Succeed();
    GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation);
    return false;
  }
  m_path = path;
  SetModifiedFlag(false);
  emit titleChanged();
  return true;
}

bool CProjectDoc::Save() {
  if (m_path.empty()) return SaveAs();
  return SaveProjectFile(m_path);
}

bool CProjectDoc::SaveAs() {
  FileDialogRequest request;
  request.title = "Save As";
  request.filter = "Project Files (*.rvp)";
  request.startFolder = WorkingFolder();
  request.fileName = m_path.empty() ? m_untitled : QFileInfo(QString::fromStdString(m_path)).fileName();
  const FileDialogResult chosen = GetFileChooser().SaveFile(nullptr, request);
  // A cancelled dialog returns false, which SaveModified passes on as a Cancel.
  if (!chosen.accepted || chosen.path().isEmpty()) return false;
  QString path = chosen.path();
  // A suffix is added only when none was typed: "scene" becomes "scene.rvp", "scene.txt" stays.
  if (QFileInfo(path).suffix().isEmpty()) path += ".rvp";
  FollowChosenFile(path);
  return SaveProjectFile(path.toStdString());
}

bool CProjectDoc::SaveModified() {
  if (!m_modified) return true;
  const std::string question = "Save changes to " + Title().toStdString() + "?";
  switch (GetNotifier().AskYesNoCancel(question, Notifier::Icon::Exclamation)) {
    case Notifier::Answer::Yes: return Save();
    case Notifier::Answer::No: return true;
    case Notifier::Answer::Cancel: return false;
  }
  return false;
}

void CProjectDoc::SetModifiedFlag(bool modified) {
  if (m_modified == modified) return;
  m_modified = modified;
  emit titleChanged();
}

QString CProjectDoc::Title() const {
  return m_path.empty() ? m_untitled : QFileInfo(QString::fromStdString(m_path)).fileName();
}

CProjectView::CProjectView(QWidget* parent) : QTabWidget(parent) { setDocumentMode(false); }

void CProjectView::RefreshPages(int code, int index, int arg, const CRasterImage* image) {
  m_refreshes.push_back({code, index, arg, image});
}

void CProjectView::contextMenuEvent(QContextMenuEvent* event) {
  // The callback is optional; the event is accepted either way so it does not reach the parent.
  if (contextMenuRequested) contextMenuRequested(event->globalPos());
  event->accept();
}

CProjectChildFrame::CProjectChildFrame(std::unique_ptr<CProjectDoc> doc)
    : m_doc(std::move(doc)), m_view(new CProjectView) {
  setWidget(m_view);
  setAttribute(Qt::WA_DeleteOnClose);
  // The project window keeps the size of its pages: it is minimised or
  // shown, never maximised.
  setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  connect(m_doc.get(), &CProjectDoc::titleChanged, this, &CProjectChildFrame::UpdateTitle);
  UpdateTitle();
  resize(420, 300);
}

CProjectChildFrame::~CProjectChildFrame() {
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
  hide();
  // Deletion waits for the event loop; the destructor then finds m_ended set and does not call
  // ended again.
  deleteLater();
}

void CProjectChildFrame::closeEvent(QCloseEvent* event) {
  // Without a mayClose callback the window closes; once ended it is not asked again.
  if (!m_ended && mayClose && !mayClose()) {
    event->ignore();
    return;
  }
  if (!m_ended && ended) {
    m_ended = true;
    ended();
  }
  QMdiSubWindow::closeEvent(event);
}

}  // namespace rovane
