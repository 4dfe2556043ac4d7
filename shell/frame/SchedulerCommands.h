// The scheduler: the Scheduler command and the timer that starts a Full Run
// at the scheduled minute.
#pragma once

#include <functional>

#include "shell/dialogs/Scheduler.h"
#include "shell/frame/CommandGroup.h"

class QTimer;

namespace rovane {

class SchedulerCommands : public CommandGroup {
 public:
  // `scheduledRun` is what the scheduled minute starts: Full Run.
  SchedulerCommands(CMainFrame& frame, std::function<void()> scheduledRun);

  void OnScheduler();
  // The scheduler timer's tick.
  void OnTimer();
  void StopScheduler();
  QTimer* SchedulerTimer() const { return m_schedulerTimer; }
  void SetSchedulerClock(SchedulerClock clock) { m_schedulerClock = std::move(clock); }
  void SetScheduledRun(std::function<void()> run) { m_scheduledRun = std::move(run); }

 private:
  QTimer* m_schedulerTimer = nullptr;
  SchedulerClock m_schedulerClock = SystemClockNow;
  std::function<void()> m_scheduledRun;
};

}  // namespace rovane
