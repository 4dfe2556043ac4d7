// Number fields of the dialogs. Their text is checked only when the dialog
// is confirmed (with the range message), so the edit takes any text. The
// arrows report a step for the dialog to apply, or, once a step range is
// set, step the number themselves within it.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <string>

#include "imagewin/NumberField.h"

class QWidget;

namespace rovane {

class EditSpin : public NumberField {
  Q_OBJECT
 public:
  explicit EditSpin(QWidget* parent = nullptr);
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void setStepsEnabled(QAbstractSpinBox::StepEnabled steps) { m_steps = steps; }
  // The arrows step the number within [lowest, highest]; text that is not a
  // number steps from the number last put. The field is as wide as the
  // wider bound.
  void SetStepRange(int lowest, int highest);
  // Puts `number` as the field's text.
  void SetNumber(int number);

 signals:
  void stepRequested(int steps);

 protected:
  QAbstractSpinBox::StepEnabled stepEnabled() const override;

 private:
  // The number the text stands for, or the number last put.
  int CurrentNumber() const;

  QAbstractSpinBox::StepEnabled m_steps = StepUpEnabled | StepDownEnabled;
  bool m_ranged = false;
  int m_lowest = 0;
  int m_highest = 0;
  int m_lastNumber = 0;
};

// "Please enter an integer between %i and %i."
std::string IntegerRangeText(int lowest, int highest);

// Reads the whole text of `field` as an integer in [lowest, highest]. When it
// is not one, tells the user, gives the focus back to the field with its text
// selected and returns false: the dialog stays open.
bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value);

}  // namespace rovane
