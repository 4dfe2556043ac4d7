/*
 * Implements the dialogs' integer fields on NumberField, together with the range check run when a
 * dialog is confirmed. The field accepts any text. CurrentNumber reads the text back and falls
 * back to the number last put. stepBy and stepEnabled use that number either to step inside a set
 * range or to pass the step on through stepRequested. CheckIntegerRange parses the text again and
 * shows the range message on failure.
 */
#include "shell/dialogs/EditSpin.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>

#include "core/Notifier.h"
#include "core/Numbers.h"

namespace rovane {

EditSpin::EditSpin(QWidget* parent) : NumberField(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
}

void EditSpin::stepBy(int steps) {
  // Range 0 to 10 with text "9" and a +3 step gives 10. The step is reported either way.
  if (m_ranged) SetNumber(std::clamp(CurrentNumber() + steps, m_lowest, m_highest));
  emit stepRequested(steps);
}

void EditSpin::SetStepRange(int lowest, int highest) {
  m_ranged = true;
  m_lowest = lowest;
  m_highest = highest;
  SetWidestRange(lowest, highest);
  // This keeps the fallback number inside the new range.
  m_lastNumber = std::clamp(m_lastNumber, lowest, highest);
}

void EditSpin::SetNumber(int number) {
  m_lastNumber = number;
  lineEdit()->setText(QString::number(number));
}

int EditSpin::CurrentNumber() const {
  long v = 0;
  if (ParseWholeInteger(text().toStdString(), v))
    return static_cast<int>(std::clamp<long>(v, INT_MIN / 2, INT_MAX / 2));
  return m_lastNumber;
}

QAbstractSpinBox::StepEnabled EditSpin::stepEnabled() const {
  if (!m_ranged) return m_steps;
  const int n = CurrentNumber();
  QAbstractSpinBox::StepEnabled steps = StepNone;
  if (n < m_highest) steps |= StepUpEnabled;
  if (n > m_lowest) steps |= StepDownEnabled;
  return steps;
}

// Every text passes here; checking waits for CheckIntegerRange.
QValidator::State EditSpin::validate(QString&, int&) const { return QValidator::Acceptable; }

std::string IntegerRangeText(int lowest, int highest) {
  return "Please enter an integer between " + FormatInteger(lowest) + " and " + FormatInteger(highest) + ".";
}

bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) {
  long v = 0;
  // With range 1 to 99, "0" fails the bounds and text that does not parse fails too; both lead to
  // the message.
  if (ParseWholeInteger(field->text().toStdString(), v) && v >= lowest && v <= highest) {
    value = static_cast<int>(v);
    return true;
  }
  GetNotifier().ShowMessage(IntegerRangeText(lowest, highest), Notifier::Icon::Exclamation);
  field->setFocus(Qt::OtherFocusReason);
  field->selectAll();
  return false;
}

}  // namespace rovane
