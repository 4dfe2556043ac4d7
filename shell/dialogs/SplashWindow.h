// The splash window of the desktop program's start: the program's picture,
// centred and above every window, for two seconds; the main window appears
// under it after one and a half. Timers do the waiting, so the event loop
// keeps painting.
#pragma once

#include <QSplashScreen>
#include <functional>

namespace rovane {

class CSplashWnd : public QSplashScreen {
  Q_OBJECT
 public:
  explicit CSplashWnd(const QPixmap& picture);

 protected:
  // A click does not end it: it goes when its time is up.
  void mousePressEvent(QMouseEvent* event) override;
};

constexpr int kSplashTotalMs = 2000;
constexpr int kSplashBlockingMs = 1500;

// Shows `picture` for `totalMs` in all and calls `showMainWindow` after
// `blockingMs`. Without a picture there is no splash and `showMainWindow`
// runs at once. Returns the splash window, which deletes itself, or null.
CSplashWnd* ShowSplash(const QPixmap& picture, int totalMs, int blockingMs, std::function<void()> showMainWindow);

// The start's splash: the program's picture and times.
void ShowStartupSplash(std::function<void()> showMainWindow);

}  // namespace rovane
