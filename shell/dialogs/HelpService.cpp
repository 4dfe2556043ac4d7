#include "shell/dialogs/HelpService.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "imagewin/WindowFit.h"
#include "platform/Environment.h"
#include "shell/dialogs/HelpWindow.h"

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

constexpr const char* kContextProperty = "rovaneHelpContext";

// Beside a dialog, on the side of it with more room on its screen, so that
// the person reads the help and fills in the dialog at once; over the dialog
// only as far as the screen is too small for both.
void PlaceBeside(QWidget* window, const QWidget* dialog) {
  const QRect room = ClientRoomOnScreen(dialog);
  if (room.isEmpty()) return;
  const QRect outer = dialog->frameGeometry();
  // The window's own frame, as the dialog's: the client area starts inside it.
  const QPoint frame = dialog->geometry().topLeft() - outer.topLeft();
  const int frameWidth = outer.width() - dialog->width();
  const int right = room.right() - outer.right() - frameWidth, left = outer.left() - room.left() - frameWidth;
  // Narrower rather than over the dialog, down to the window's least size.
  QSize size = window->size().boundedTo(room.size());
  size.setWidth(std::max(std::min(size.width(), std::max(right, left)), window->minimumSizeHint().width()));
  QRect place(QPoint(), size.boundedTo(room.size()));
  if (right >= left)
    place.moveLeft(outer.right() + 1 + frame.x());
  else
    place.moveLeft(outer.left() - frameWidth - place.width() + frame.x());
  place.moveTop(outer.top() + frame.y());
  window->setGeometry(FitInside(place, room));
}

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

// F1 and Shift+F1 in the program's dialogs and other windows but the main
// window (whose commands have those keys): the modal dialog keeps the main
// window's commands from the keyboard.
class HelpKeyFilter : public QObject {
 public:
  explicit HelpKeyFilter(HelpService& help) : QObject(qApp), m_help(help) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || qobject_cast<QMainWindow*>(widget->window())) return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ShiftModifier) {
      m_help.EnterContextHelpMode();
      return true;
    }
    if (modifiers != Qt::NoModifier) return false;
    const int context = HelpService::ContextOf(widget);
    if (!context) return false;
    m_help.ShowContext(context);
    return true;
  }

 private:
  HelpService& m_help;
};

// The modal dialog that holds the help window: when it goes (hidden, or
// deleted while shown), the window moves before the dialog can take it along;
// when it comes to the front (a click on the main window it blocks brings it
// there), the help comes above it again.
class HelpOwnerWatch : public QObject {
 public:
  explicit HelpOwnerWatch(HelpService& help) : m_help(help) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_help.m_owner) return false;
    if (event->type() == QEvent::Hide) m_help.FollowModal();
    if (event->type() == QEvent::WindowActivate && m_help.m_window && m_help.m_window->isVisible())
      m_help.m_window->raise();
    return false;
  }

 private:
  HelpService& m_help;
};

HelpService::~HelpService() = default;

HelpService::HelpService() : m_ownerWatch(std::make_unique<HelpOwnerWatch>(*this)) {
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

void HelpService::SetContext(QWidget* widget, int context) {
  widget->setProperty(kContextProperty, context);
  Instance().ListenToKeys();
}

void HelpService::ListenToKeys() {
  if (!m_keyFilter && qApp) m_keyFilter = new HelpKeyFilter(*this);
}

int HelpService::ContextOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant context = w->property(kContextProperty);
    if (!context.isValid())
      if (auto* frame = qobject_cast<const QMdiSubWindow*>(w); frame && frame->widget())
        context = frame->widget()->property(kContextProperty);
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

HelpWindow* HelpService::Viewer() const { return m_window.data(); }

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
    // Beside the main window, on its screen and whole inside what that
    // screen leaves free, at the size the window chose for its font.
    PlaceOnScreen(m_window, MainWindow(), m_window->size());
  }
  const QString page = PageNameFor(context);
  if (page.isEmpty() || !m_window->ShowPage(page)) m_window->ShowText(kNoHelpPage);
  const bool shown = m_window->isVisible();
  FollowModal();
  // Where the person put the window it stays; a window opening for a dialog
  // opens beside it.
  if (!shown && m_owner) PlaceBeside(m_window, m_owner);
  if (m_window->isMinimized()) m_window->showNormal();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void HelpService::FollowModal() {
  if (!m_window) return;
  // Qt takes input only in the open modal dialog and its own windows: the
  // help window becomes one of them, and the desktop keeps it above it.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == m_window) owner = nullptr;
  if (m_owner) m_owner->removeEventFilter(m_ownerWatch.get());
  m_owner = owner;
  if (owner) owner->installEventFilter(m_ownerWatch.get());
  if (m_window->parentWidget() == owner) return;
  const bool shown = m_window->isVisible();
  const QRect geometry = m_window->geometry();
  // Over a dialog it is a dialog window of its own: the desktop keeps such a
  // window above the one it belongs to (a plain window it would let sink
  // below the dialog and the main window at the next click on them).
  const Qt::WindowFlags buttons =
      Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
  m_window->setParent(owner, owner ? Qt::Dialog | buttons : Qt::WindowFlags(Qt::Window));
  m_window->setGeometry(geometry);
  if (shown) m_window->show();
}

void HelpService::CloseWindow() {
  if (m_owner) m_owner->removeEventFilter(m_ownerWatch.get());
  m_owner = nullptr;
  delete m_window.data();
  m_window = nullptr;
  m_windowFolder.clear();
}

}  // namespace rovane
