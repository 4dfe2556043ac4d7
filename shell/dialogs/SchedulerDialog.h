// The scheduler's dialog: the month, day, hour and minute of a Full Run;
// "On" schedules it, "Off" ends the schedule.
#pragma once

#include <array>

#include "shell/dialogs/ProjectDialogs.h"
#include "shell/dialogs/Scheduler.h"

namespace rovane {

class CSchedulerDlg : public CTemplateDialog {
  Q_OBJECT
 public:
  explicit CSchedulerDlg(const ScheduleFields& preset, QWidget* parent = nullptr);
  // The fields entered; read on "On".
  ScheduleFields m_fields;

  // The fields in the order month, day, hour, minute.
  EditSpin* Field(int index) const { return m_edits[index]; }

 public slots:
  void accept() override;

 private:
  std::array<EditSpin*, 4> m_edits{};
};

}  // namespace rovane
