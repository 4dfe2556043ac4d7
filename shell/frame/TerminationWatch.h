// SIGINT, SIGTERM and SIGHUP in the desktop program (a log-out, a shutdown,
// Ctrl+C in the terminal that started it): the program ends as a closing of
// the main window that asks nothing. A run in progress is stopped, every
// temporary the program made is removed, nothing is saved (an unsaved
// project stays unsaved), and the process ends by the signal.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace rovane {

class CMainFrame;

class TerminationWatch : public QObject {
 public:
  // Catches the signals; `frame` is the main window whose run is stopped.
  explicit TerminationWatch(CMainFrame* frame);

 private:
  void OnSignal();
  CMainFrame* m_frame;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace rovane
