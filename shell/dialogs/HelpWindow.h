// The help window: a page view with Back, Forward and Home, and beside it
// the collection's Contents, Index and full-text Search. The pages come from
// the compiled help collection (qthelp:// addresses) or, without one, from
// the page files of the help folder.
#pragma once

#include <QMainWindow>
#include <QTextBrowser>
#include <QUrl>
#include <memory>

class QHelpEngine;
class QLineEdit;
class QTabWidget;

namespace rovane {

class PrivateFolder;

class HelpBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit HelpBrowser(QWidget* parent = nullptr) : QTextBrowser(parent) {}
  void SetEngine(QHelpEngine* engine) { m_engine = engine; }
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QHelpEngine* m_engine = nullptr;
};

class HelpWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `folder` holds rovane.qhc and rovane.qch, or only the page files.
  explicit HelpWindow(const QString& folder, QWidget* parent = nullptr);
  ~HelpWindow() override;

  // Shows a page of the help by its file name ("index.html", "flags.html#assistant").
  bool ShowPage(const QString& fileName);
  // Shows a page given as HTML text (the "no help" page).
  void ShowText(const QString& html);
  // The file name of the page shown; empty for a text page.
  QString CurrentPage() const;

  HelpBrowser* Browser() const { return m_browser; }
  // The help collection, or null when the folder has none.
  QHelpEngine* Engine() const { return m_engine; }
  QTabWidget* Tabs() const { return m_tabs; }
  QLineEdit* IndexFilter() const { return m_indexFilter; }
  // The address of a page file in the collection (or in the folder).
  QUrl UrlOf(const QString& fileName) const;

 private:
  void Open(const QUrl& url);
  // Selects the page shown in the Contents.
  void SyncContents();
  void OnAnchor(const QUrl& url);
  void Search();

  QString m_folder;
  std::unique_ptr<PrivateFolder> m_collectionCopy;
  QHelpEngine* m_engine = nullptr;
  HelpBrowser* m_browser = nullptr;
  QTabWidget* m_tabs = nullptr;
  QLineEdit* m_indexFilter = nullptr;
  bool m_indexed = false;
};

// The namespace and virtual folder of the collection's pages.
extern const char* const kHelpNamespace;
// The name prefix of the window's private copy of the collection, a folder in
// the temporary folder ($TMPDIR).
extern const char* const kHelpCopyPrefix;
// Removes the copies left by desktop programs of this machine that were
// killed outright (SIGKILL, a crash); the desktop program does it at its start.
void RemoveOrphanedHelpCopies();

}  // namespace rovane
