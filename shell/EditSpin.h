// Number fields of the dialogs. Their text is checked only when the dialog
// is confirmed (with the range message), so the edit takes any text and the
// arrows only report a step for the dialog to apply.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <string>

class QWidget;

namespace rovane {

class EditSpin : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit EditSpin(QWidget* parent = nullptr);
  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void setStepsEnabled(QAbstractSpinBox::StepEnabled steps) { m_steps = steps; }
  // The edit line, for pages that follow the text as it is typed.
  QLineEdit* Edit() const { return lineEdit(); }

 signals:
  void stepRequested(int steps);

 protected:
  QAbstractSpinBox::StepEnabled stepEnabled() const override { return m_steps; }

 private:
  QAbstractSpinBox::StepEnabled m_steps = StepUpEnabled | StepDownEnabled;
};

// "Please enter an integer between %i and %i."
std::string IntegerRangeText(int lowest, int highest);

// Reads the whole text of `field` as an integer in [lowest, highest]. When it
// is not one, tells the user, gives the focus back to the field with its text
// selected and returns false: the dialog stays open.
bool CheckIntegerRange(QAbstractSpinBox* field, int lowest, int highest, int& value);

}  // namespace rovane
