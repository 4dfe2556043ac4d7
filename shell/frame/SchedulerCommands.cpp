#include "shell/frame/SchedulerCommands.h"

#include <QTimer>

#include "core/Project.h"
#include "shell/batch/RunControl.h"
#include "shell/dialogs/SchedulerDialog.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

SchedulerCommands::SchedulerCommands(CMainFrame& frame, std::function<void()> scheduledRun)
    : CommandGroup(frame, {kCmdScheduler}), m_scheduledRun(std::move(scheduledRun)) {
  m_schedulerTimer = new QTimer(&frame);
  m_schedulerTimer->setObjectName("SchedulerTimer");
  m_schedulerTimer->setInterval(kSchedulerPeriodMs);
  QObject::connect(m_schedulerTimer, &QTimer::timeout, &frame, [this] { OnTimer(); });
  Handle(kCmdScheduler, [this] { OnScheduler(); });
}

void SchedulerCommands::OnScheduler() {
  if (g_project.m_type == kTypeNone) return;
  CSchedulerDlg dialog(ScheduleFieldsOf(static_cast<std::time_t>(g_project.m_scheduledTime)), &m_frame);
  if (dialog.exec() == QDialog::Accepted) {
    g_project.m_scheduledTime = static_cast<uint32_t>(ScheduledTimeFor(m_schedulerClock(), dialog.m_fields));
    m_schedulerTimer->start();
    m_frame.SetProjectModified(true);
    g_project.m_schedulerOn = 1;
    // Told now rather than at the scheduled minute, when nobody may be there;
    // the schedule stands either way.
    ValidateProjectForRun(g_project, true);
  } else {
    g_project.m_schedulerOn = 0;
    m_schedulerTimer->stop();
  }
  m_frame.RefreshPages(RefreshCode::Options);
}

void SchedulerCommands::OnTimer() {
  // The schedule is the project's: without a project whose scheduler is on
  // there is nothing to start, whatever minute it is.
  if (g_project.m_type == kTypeNone || !g_project.m_schedulerOn) {
    StopScheduler();
    return;
  }
  if (!IsScheduledMinute(m_schedulerClock(), static_cast<std::time_t>(g_project.m_scheduledTime))) return;
  m_schedulerTimer->stop();
  m_frame.RunGuarded(m_scheduledRun);
}

void SchedulerCommands::StopScheduler() {
  if (m_schedulerTimer) m_schedulerTimer->stop();
}

}  // namespace rovane
