#include "imagewin/WindowFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace rovane {

namespace {

// What the window manager adds around a client area; the tests run without
// one, so this is an estimate from the font and the style's title bar.
QMargins FrameEstimate(const QWidget* window) {
  const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                             window->fontMetrics().height() + 12);
  return QMargins(4, title, 4, 4);
}

}  // namespace

QRect FitInside(QRect window, const QRect& area) {
  window.setWidth(std::min(window.width(), area.width()));
  window.setHeight(std::min(window.height(), area.height()));
  if (window.right() > area.right()) window.moveRight(area.right());
  if (window.bottom() > area.bottom()) window.moveBottom(area.bottom());
  if (window.left() < area.left()) window.moveLeft(area.left());
  if (window.top() < area.top()) window.moveTop(area.top());
  return window;
}

QRect VisibleArea(const QMdiArea& area) { return area.viewport()->rect(); }

QRect CascadePlace(int n, QSize size, int step, const QRect& visible) {
  size = size.boundedTo(visible.size());
  step = std::max(step, 1);
  const int roomX = (visible.width() - size.width()) / step;
  const int roomY = (visible.height() - size.height()) / step;
  const int steps = std::max(1, std::min(roomX, roomY) + 1);
  const int k = n % steps;
  return QRect(visible.topLeft() + QPoint(k * step, k * step), size);
}

void PlaceNewChild(QMdiSubWindow* frame) {
  QMdiArea* area = frame->mdiArea();
  if (!area) return;
  int open = 0;
  for (QMdiSubWindow* w : area->subWindowList())
    if (w != frame && w->isVisible() && !w->isMinimized()) ++open;
  const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
  frame->setGeometry(CascadePlace(open, frame->size(), step, VisibleArea(*area)));
}

void BringIntoView(QMdiSubWindow* frame) {
  QMdiArea* area = frame->mdiArea();
  if (!area || frame->isMinimized() || frame->isMaximized()) return;
  const QRect visible = VisibleArea(*area);
  if (!visible.contains(frame->geometry())) frame->setGeometry(FitInside(frame->geometry(), visible));
}

int TitleBarWidth(const QWidget* window) {
  // A window manager draws a title in bold, seldom smaller than the
  // program's own text.
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  const QFont text = QApplication::font();
  if (font.pointSizeF() > 0 && text.pointSizeF() > font.pointSizeF()) font.setPointSizeF(text.pointSizeF());
  font.setBold(true);
  const QFontMetrics fm(font);
  // The icon at the left, three buttons at the right, and the bar's margins.
  return fm.horizontalAdvance(window->windowTitle()) + 6 * fm.height() + 24;
}

QRect ClientRoomOnScreen(const QWidget* window) {
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  return screen->availableGeometry().marginsRemoved(FrameEstimate(window));
}

void PlaceOnScreen(QWidget* window, const QWidget* near, QSize wanted) {
  if (near && near->screen()) window->setScreen(near->screen());
  const QRect room = ClientRoomOnScreen(window);
  if (room.isEmpty()) {
    window->resize(wanted);
    return;
  }
  QRect place(QPoint(), wanted.boundedTo(room.size()));
  const QRect around = near ? QRect(near->mapToGlobal(QPoint()), near->size()) : room;
  place.moveCenter(around.center());
  window->setGeometry(FitInside(place, room));
}

namespace {

// Centres a dialog that nobody placed on the window it belongs to, whole
// inside the free part of that window's screen (a main window larger than
// the screen would otherwise push it off). Placed here, the dialog's own
// centring is skipped.
void Centre(QDialog* dialog) {
  const QWidget* near = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  const QRect room = ClientRoomOnScreen(near ? near : dialog);
  if (room.isEmpty()) return;
  QRect place(QPoint(), dialog->size());
  place.moveCenter(near ? near->geometry().center() : room.center());
  dialog->move(FitInside(place, room).topLeft());
}

class WindowFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) Fit(dialog);
    return false;
  }

 private:
  static void Fit(QDialog* dialog) {
    const int title = TitleBarWidth(dialog);
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      // A message box sets its own fixed size from its layout; a spacer
      // across the layout makes it take the title's width into account.
      auto* grid = qobject_cast<QGridLayout*>(box->layout());
      if (grid && !box->property("rovaneTitleRoom").toBool()) {
        box->setProperty("rovaneTitleRoom", true);
        grid->addItem(new QSpacerItem(title, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
      }
    } else {
      if (dialog->width() < title) {
        dialog->setMinimumWidth(std::max(dialog->minimumWidth(), title));
        dialog->resize(title, dialog->height());
      }
      if (!dialog->testAttribute(Qt::WA_Moved)) Centre(dialog);
    }
  }
};

}  // namespace

void InstallWindowFitter(QApplication* app) {
  static QPointer<QObject> installed;
  if (!app || installed) return;
  installed = new WindowFitter(app);
  app->installEventFilter(installed);
}

}  // namespace rovane
