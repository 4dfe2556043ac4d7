#include "shell/dialogs/HelpService.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QTextBrowser>
#include <QUrl>

#include "imagewin/WindowFit.h"
#include "platform/Environment.h"

namespace rovane {

namespace {

// The program's main window, whose screen the help window opens on.
QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return QApplication::activeWindow();
}

const char* const kNoHelpPage =
    "<html><head><title>Orvanta Kelvaro Help</title></head><body>"
    "<h2>Orvanta Kelvaro Help</h2><p>There is no help for this topic.</p>"
    "<p><a href=\"index.html\">Help contents</a></p></body></html>";

}  // namespace

HelpService::HelpService() {
  m_pages[kHelpContents] = "index.html";
  m_pages[kHelpTips] = "tips.html";
  m_pages[kHelpNoBrowser] = "contact.html";
  m_pages[kHelpMainWindow] = "main-window.html";
  m_pages[kHelpImageWindow] = "image-windows.html";
}

HelpService& HelpService::Instance() {
  static HelpService service;
  return service;
}

void HelpService::AddPage(int context, const QString& fileName) { m_pages[context] = fileName; }

QString HelpService::HelpFolder() {
  const QString fromEnv = qEnvironmentVariable("ROVANE_HELP_DIR");
  if (!fromEnv.isEmpty()) return fromEnv;
  const QString exe = QString::fromStdString(ExecutableFolder());
  return QDir(exe).absoluteFilePath("../share/rovane/help");
}

QString HelpService::PageFor(int context) const {
  const auto it = m_pages.find(context);
  if (it == m_pages.end()) return {};
  const QString path = QDir(HelpFolder()).absoluteFilePath(it->second);
  return QFileInfo(path).isFile() ? path : QString();
}

void HelpService::ShowContext(int context) {
  m_history.push_back(context);
  if (!m_window) {
    m_window = new QTextBrowser;
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle("Orvanta Kelvaro Help");
    m_window->setOpenExternalLinks(true);
    // Beside the main window, on its screen and whole inside what that
    // screen leaves free.
    PlaceOnScreen(m_window, MainWindow(), QSize(640, 520));
  }
  m_window->setSearchPaths({HelpFolder()});
  const QString page = PageFor(context);
  if (page.isEmpty())
    m_window->setHtml(kNoHelpPage);
  else
    m_window->setSource(QUrl::fromLocalFile(page));
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void HelpService::CloseWindow() {
  delete m_window;
  m_window = nullptr;
}

}  // namespace rovane
