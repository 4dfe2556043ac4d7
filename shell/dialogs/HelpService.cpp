#include "shell/dialogs/HelpService.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "platform/Environment.h"
#include "shell/dialogs/HelpWindow.h"

namespace rovane {

namespace {

const char* const kNoHelpPage =
    "<html><head><title>Orvanta Kelvaro Help</title></head><body>"
    "<h2>Orvanta Kelvaro Help</h2><p>There is no help for this topic.</p>"
    "<p><a href=\"index.html\">Help contents</a></p></body></html>";

constexpr const char* kContextProperty = "rovaneHelpContext";

}  // namespace

// Context help: the pointer turns into a question mark; the next click names
// the widget whose topic opens. The click itself goes no further.
class ContextHelpFilter : public QObject {
 public:
  explicit ContextHelpFilter(HelpService& help) : m_help(help) {
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    qApp->installEventFilter(this);
  }
  ~ContextHelpFilter() override {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        const int context = HelpService::ContextOf(widget);
        End();
        if (context) m_help.ShowContext(context);
        return true;
      }
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: return qobject_cast<QWidget*>(watched) != nullptr;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          End();
          return true;
        }
        return false;
      default: return false;
    }
  }

 private:
  void End();
  HelpService& m_help;
};

HelpService::HelpService() {
  m_pages[kHelpContents] = "index.html";
  m_pages[kHelpTips] = "tips.html";
  m_pages[kHelpNoBrowser] = "contact.html";
  m_pages[kHelpMainWindow] = "main-window.html";
  m_pages[kHelpImageWindow] = "image-windows.html";
}

void ContextHelpFilter::End() {
  // Deleted once the event that ended the mode has been handled.
  m_help.m_contextFilter = nullptr;
  deleteLater();
}

HelpService& HelpService::Instance() {
  static HelpService service;
  return service;
}

void HelpService::AddPage(int context, const QString& fileName) { m_pages[context] = fileName; }

void HelpService::SetContext(QWidget* widget, int context) { widget->setProperty(kContextProperty, context); }

int HelpService::ContextOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant context = w->property(kContextProperty);
    if (context.isValid()) return context.toInt();
  }
  return 0;
}

void HelpService::EnterContextHelpMode() {
  if (!m_contextFilter) m_contextFilter = new ContextHelpFilter(*this);
}

bool HelpService::InContextHelpMode() const { return m_contextFilter != nullptr; }

QString HelpService::HelpFolder() {
  const QString fromEnv = qEnvironmentVariable("ROVANE_HELP_DIR");
  if (!fromEnv.isEmpty()) return fromEnv;
  const QString exe = QString::fromStdString(ExecutableFolder());
  return QDir(exe).absoluteFilePath("../share/rovane/help");
}

QString HelpService::PageNameFor(int context) const {
  const auto it = m_pages.find(context);
  return it == m_pages.end() ? QString() : it->second;
}

std::vector<int> HelpService::Contexts() const {
  std::vector<int> contexts;
  for (const auto& [context, page] : m_pages) contexts.push_back(context);
  return contexts;
}

QString HelpService::PageFor(int context) const {
  QString name = PageNameFor(context);
  if (name.isEmpty()) return {};
  name = name.section('#', 0, 0);
  const QString path = QDir(HelpFolder()).absoluteFilePath(name);
  return QFileInfo(path).isFile() ? path : QString();
}

QString HelpService::CurrentPage() const { return m_window ? m_window->CurrentPage() : QString(); }

QTextBrowser* HelpService::Window() const { return m_window ? m_window->Browser() : nullptr; }

void HelpService::ShowContext(int context) {
  m_history.push_back(context);
  const QString folder = HelpFolder();
  // A window made for another help folder (tests point the folder elsewhere)
  // is made again.
  if (m_window && m_windowFolder != folder) CloseWindow();
  if (!m_window) {
    m_window = new HelpWindow(folder);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_windowFolder = folder;
  }
  const QString page = PageNameFor(context);
  if (page.isEmpty() || !m_window->ShowPage(page)) m_window->ShowText(kNoHelpPage);
  if (m_window->isMinimized()) m_window->showNormal();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void HelpService::CloseWindow() {
  delete m_window;
  m_window = nullptr;
  m_windowFolder.clear();
}

}  // namespace rovane
