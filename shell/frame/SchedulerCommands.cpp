// The main window's scheduler: the Scheduler command and the timer that
// starts a Full Run at the scheduled minute.
#include <QTimer>

#include "core/Project.h"
#include "shell/batch/RunControl.h"
#include "shell/dialogs/SchedulerDialog.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

void CMainFrame::InstallSchedulerHandlers() {
  m_schedulerTimer = new QTimer(this);
  m_schedulerTimer->setObjectName("SchedulerTimer");
  m_schedulerTimer->setInterval(kSchedulerPeriodMs);
  connect(m_schedulerTimer, &QTimer::timeout, this, &CMainFrame::OnTimer);
  m_scheduledRun = [this] { OnFullRun(); };
  m_handlers[kCmdScheduler] = [this] { OnScheduler(); };
}

void CMainFrame::OnScheduler() {
  if (g_project.m_type == kTypeNone) return;
  CSchedulerDlg dialog(ScheduleFieldsOf(static_cast<std::time_t>(g_project.m_scheduledTime)), this);
  if (dialog.exec() == QDialog::Accepted) {
    g_project.m_scheduledTime = static_cast<uint32_t>(ScheduledTimeFor(m_schedulerClock(), dialog.m_fields));
    m_schedulerTimer->start();
    SetProjectModified(true);
    g_project.m_schedulerOn = 1;
    // Told now rather than at the scheduled minute, when nobody may be there;
    // the schedule stands either way.
    ValidateProjectForRun(g_project, true);
  } else {
    g_project.m_schedulerOn = 0;
    m_schedulerTimer->stop();
  }
  RefreshPages(RefreshCode::Options);
}

void CMainFrame::OnTimer() {
  // The schedule is the project's: without a project whose scheduler is on
  // there is nothing to start, whatever minute it is.
  if (g_project.m_type == kTypeNone || !g_project.m_schedulerOn) {
    StopScheduler();
    return;
  }
  if (!IsScheduledMinute(m_schedulerClock(), static_cast<std::time_t>(g_project.m_scheduledTime))) return;
  m_schedulerTimer->stop();
  RunGuarded(m_scheduledRun);
}

void CMainFrame::StopScheduler() {
  if (m_schedulerTimer) m_schedulerTimer->stop();
}

}  // namespace rovane
