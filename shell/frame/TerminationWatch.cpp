#include "shell/frame/TerminationWatch.h"

#include <unistd.h>

#include <QSocketNotifier>

#include "core/RunState.h"
#include "engine/ProjectRun.h"
#include "platform/TempRegistry.h"
#include "shell/frame/GuiRunSink.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

namespace {

// On the signal guard's thread: a run stops even while the window is busy.
// The window then ends the process; if it cannot within the grace time, the
// guard does it.
bool StopRunAndLetTheWindowEnd(int) {
  if (g_stopRequested.load() == 0) RunController::RequestStop();
  return true;
}

}  // namespace

TerminationWatch::TerminationWatch(CMainFrame* frame) : QObject(frame), m_frame(frame) {
  CatchTerminationSignals(StopRunAndLetTheWindowEnd);
  const int fd = TerminationNotifyFd();
  if (fd < 0) return;
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnSignal(); });
}

void TerminationWatch::OnSignal() {
  char bytes[16];
  while (read(TerminationNotifyFd(), bytes, sizeof bytes) > 0) {
  }
  const int signal = TerminationSignal();
  if (signal == 0) return;
  m_notifier->setEnabled(false);
  // The worker may be waiting for this window to take its result: it is let
  // go, stops at its next progress call and removes what it made.
  if (m_frame->Runs().IsRunActive()) RunController::RequestStop();
  m_frame->RunMessages().Close();
  m_frame->Runs().Join();
  EndProcessBySignal(signal);
}

}  // namespace rovane
