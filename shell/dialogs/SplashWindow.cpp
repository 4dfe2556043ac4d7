/*
 * Shows the start picture centred on the primary screen, then starts the main window from a timer
 * owned by the application and closes the splash from a second timer tied to the splash itself.
 */
#include "shell/dialogs/SplashWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "shell/dialogs/Pictures.h"

namespace rovane {

CSplashWnd::CSplashWnd(const QPixmap& picture) : QSplashScreen(picture, Qt::WindowStaysOnTopHint) {
  setObjectName("SplashWindow");
  setAttribute(Qt::WA_DeleteOnClose);
}

// Accepting the click without calling the base keeps it from hiding the splash early.
void CSplashWnd::mousePressEvent(QMouseEvent* event) { event->accept(); }

CSplashWnd* ShowSplash(const QPixmap& picture, int totalMs, int blockingMs, std::function<void()> showMainWindow) {
  if (picture.isNull()) {
    showMainWindow();
    return nullptr;
  }
  auto* splash = new CSplashWnd(picture);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    splash->move(screen->availableGeometry().center() - splash->rect().center());
  splash->show();
  // Paints at once, before the event loop has had a turn.
  splash->repaint();
  QPointer<CSplashWnd> alive(splash);
  // With the start's 2000 and 1500 this is 500 ms; a total not above the blocking time leaves 1
  // ms.
  const int rest = totalMs > blockingMs ? totalMs - blockingMs : 1;
  // The main window's timer belongs to the application: it must fire even
  // when the splash went early.
  QTimer::singleShot(blockingMs, qApp, [alive, rest, show = std::move(showMainWindow)] {
    show();
    // WA_DeleteOnClose makes a closed splash delete itself, which sets this guard to null.
    if (!alive) return;
    alive->raise();
    QTimer::singleShot(rest, alive.data(), &QWidget::close);
  });
  return splash;
}

void ShowStartupSplash(std::function<void()> showMainWindow) {
  ShowSplash(LoadButtonBitmap(kSplashPicture), kSplashTotalMs, kSplashBlockingMs, std::move(showMainWindow));
}

}  // namespace rovane
