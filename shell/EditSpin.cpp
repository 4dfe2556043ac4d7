/*
 * Implements the dialogs' number field: the arrows only emit stepRequested for the dialog to act
 * on, validate accepts any text, and CheckIntegerRange does the range check on confirmation.
 */
#include "shell/EditSpin.h"

#include <QLineEdit>

#include "core/Notifier.h"
#include "core/Numbers.h"

namespace rovane {

EditSpin::EditSpin(QWidget* parent) : QAbstractSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
}

void EditSpin::stepBy(int steps) { emit stepRequested(steps); }

QValidator::State EditSpin::validate(QString&, int&) const { return QValidator::Acceptable; }

std::string IntegerRangeText(int lowest, int highest) {
  return "Please enter an integer between " + FormatInteger(lowest) + " and " + FormatInteger(highest) + ".";
}

bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value) {
  long v = 0;
  // Read as a long so out-of-range text fails the bounds test before narrowing; `value` is left
  // unchanged on failure.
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
