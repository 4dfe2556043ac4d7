// The project window: its document (the file of g_project, its name and
// modified flag), its view (the pages, which later parts add) and its frame
// in the main window's window area.
#pragma once

#include <QMdiSubWindow>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/ProjectOpen.h"

namespace rovane {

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
  std::string m_path;
  QString m_untitled;
  bool m_modified = false;
};

struct PageRefresh {
  int code;
  int index;
  int arg;
  const CRasterImage* image;
  bool operator==(const PageRefresh&) const = default;
};

class CProjectView : public QTabWidget {
  Q_OBJECT
 public:
  explicit CProjectView(QWidget* parent = nullptr);
  // Tells the pages what changed in the project (code 0 options and
  // overview, 1 to 7 an image or its window). Without pages it only keeps a
  // record of the calls.
  void RefreshPages(int code, int index = 0, int arg = 0, const CRasterImage* image = nullptr);
  const std::vector<PageRefresh>& Refreshes() const { return m_refreshes; }
  void ClearRefreshes() { m_refreshes.clear(); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 public:
  // The project window's context menu (filled by the main window).
  std::function<void(QPoint globalPos)> contextMenuRequested;

 private:
  std::vector<PageRefresh> m_refreshes;
};

class CProjectChildFrame : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit CProjectChildFrame(std::unique_ptr<CProjectDoc> doc);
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
