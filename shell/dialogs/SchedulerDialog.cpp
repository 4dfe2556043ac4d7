/*
 * Shows one range-checked field for each entry of kFields and returns the four values as
 * ScheduleFields. A pointer to member in each entry lets the same table fill the fields from the
 * preset and read them back on "On".
 */
#include "shell/dialogs/SchedulerDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/dialogs/EditSpin.h"

namespace rovane {

namespace {

struct SchedulerField {
  int id;
  const char* label;
  int lowest;
  int highest;
  int ScheduleFields::*value;
};

const SchedulerField kFields[4] = {
    {1000, "Month (1-12):", 1, 12, &ScheduleFields::month},
    {1001, "Day (1-31):", 1, 31, &ScheduleFields::day},
    {1003, "Hour (0-23):", 0, 23, &ScheduleFields::hour},
    {1004, "Minute (0-59):", 0, 59, &ScheduleFields::minute},
};

}  // namespace

CSchedulerDlg::CSchedulerDlg(const ScheduleFields& preset, QWidget* parent)
    : CTemplateDialog(140, parent), m_fields(preset) {
  setWindowTitle("Scheduler");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (int i = 0; i < 4; ++i) {
    const SchedulerField& f = kFields[i];
    m_edits[i] = new EditSpin(this);
    m_edits[i]->setObjectName(QString::number(f.id));
    m_edits[i]->SetStepRange(f.lowest, f.highest);
    m_edits[i]->SetNumber(preset.*f.value);
    form->addRow(f.label, m_edits[i]);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("On", QDialogButtonBox::AcceptRole)->setDefault(true);
  // "Off" takes the reject role, so it closes the dialog the same way Escape does.
  buttons->addButton("Off", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void CSchedulerDlg::accept() {
  // Fields are read into a fresh copy in the order month, day, hour, minute; the first
  // out-of-range field returns with the dialog open and m_fields unchanged.
  ScheduleFields entered;
  for (int i = 0; i < 4; ++i)
    if (!CheckIntegerRange(m_edits[i], kFields[i].lowest, kFields[i].highest, entered.*kFields[i].value)) return;
  m_fields = entered;
  QDialog::accept();
}

}  // namespace rovane
