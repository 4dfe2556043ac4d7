// The project window: its document (the file of g_project, its name and
// modified flag), its view (the pages, which later parts add) and its frame
// in the main window's window area.
#pragma once

#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagewin/RefreshCode.h"
#include "shell/batch/ProjectOpen.h"

namespace rovane {

class ProjectWindowHost;
class CRasterImage;

class CProjectDoc : public QObject {
  Q_OBJECT
 public:
  CProjectDoc();

  // Reads `path` into g_project; the document takes its name. Modified when
  // images or the result were found beside the project.
  bool OpenProjectFile(const std::string& path, ProjectOpenOutcome& outcome);
  // Writes g_project to `path` (a failed save keeps the old file and says
  // why); the document takes the name and is no longer modified.
  bool SaveProjectFile(const std::string& path);
  // Saves under its name, asking for one when it has none.
  bool Save();
  bool SaveAs();
  // "Save changes to ...?": true when the project may close (saved or not
  // wanted); false on Cancel or when the save failed.
  bool SaveModified();

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true);
  const std::string& PathName() const { return m_path; }
  // The file name, or "Project1", "Project2", ... before the first save.
  QString Title() const;

 signals:
  void titleChanged();

 private:
  const QString& UntitledName() const;
  std::string m_path;
  mutable QString m_untitled;
  bool m_modified = false;
};

// The pages a project type shows, in tab order.
enum class PageKind { Overview, Images, Options1, Options2, Options3 };
struct PageEntry {
  PageKind kind;
  int templateId;  // the page's help context is 0x20000 + this
  QString title;
};
std::vector<PageEntry> PagesOfType(int projectType);

class CProjectView;

// A page of the project window. It reads the project when it is first shown
// and follows the refreshes after that.
class CProjectPage : public QWidget {
  Q_OBJECT
 public:
  CProjectPage(CProjectView& view, PageEntry entry);
  const PageEntry& Entry() const { return m_entry; }
  CProjectView& View() const { return m_view; }
  // What changed; a page ignores the codes that are not its own.
  virtual void Refresh(RefreshCode code, int index, int arg, const CRasterImage* image);
  // Whether a right click shows the project window's menu.
  bool m_projectMenu = true;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  CProjectView& m_view;
  PageEntry m_entry;
};

// Makes the page of a template id; pages without a maker are empty pages
// that only take refreshes.
using PageMaker = std::function<CProjectPage*(CProjectView& view, const PageEntry& entry)>;
void RegisterPageMaker(int templateId, PageMaker maker);
// Whether a page of this template has a maker.
bool HasPageMaker(int templateId);

class CPropImages;

// The project window's sheet: the pages of the project type as tabs, our logo
// and the Help button below them. Built once for the type it was made with.
class CProjectView : public QWidget {
  Q_OBJECT
 public:
  CProjectView(ProjectWindowHost& frame, int projectType, QWidget* parent = nullptr);
  ~CProjectView() override;

  // Tells the pages what changed in the project: Options to the overview and
  // the options pages that show it, the others to the Images page; nothing
  // without a sheet.
  void RefreshPages(RefreshCode code, int index = 0, int arg = 0, const CRasterImage* image = nullptr);

  ProjectWindowHost& Frame() const { return m_frame; }
  int ProjectType() const { return m_type; }
  // Null for the project type none.
  QTabWidget* Sheet() const { return m_sheet; }
  QPushButton* HelpButton() const { return m_help; }
  QLabel* Logo() const { return m_logo; }
  CProjectPage* Page(PageKind kind) const;
  CPropImages* ImagesPage() const;
  // The active page's help context; 0 without one.
  int HelpContext() const;
  void OnHelp();
  void ShowContextMenu(QPoint globalPos);
  // The sheet with Help below it: what the window is fitted to.
  QSize sizeHint() const override { return size(); }

  // The project window's context menu (filled by the main window).
  std::function<void(QPoint globalPos)> contextMenuRequested;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildSheet();
  ProjectWindowHost& m_frame;
  int m_type;
  QTabWidget* m_sheet = nullptr;
  QPushButton* m_help = nullptr;
  QLabel* m_logo = nullptr;
  std::vector<CProjectPage*> m_pages;
};

class CProjectChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  CProjectChildFrame(std::unique_ptr<CProjectDoc> doc, ProjectWindowHost& frame);
  ~CProjectChildFrame() override;

  CProjectDoc& Document() const { return *m_doc; }
  CProjectView& View() const { return *m_view; }

  // Asked before the window closes; false keeps it open.
  std::function<bool()> mayClose;
  // Called once when the window ends, however it ends.
  std::function<void()> ended;

  // Ends the window without asking.
  void DestroyWindow();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateTitle();
  std::unique_ptr<CProjectDoc> m_doc;
  CProjectView* m_view;
  bool m_ended = false;
};

}  // namespace rovane
