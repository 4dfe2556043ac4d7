// A number field that is as wide as the widest number it may hold, at the
// field's own font: a numbering field shows "9999", a percentage "100", a
// focal length "999.99". The dialogs check the text themselves, so the field
// takes any typing.
#pragma once

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QString>

namespace rovane {

class NumberField : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit NumberField(QWidget* parent = nullptr);

  // The widest text the field must show in full; the size hint follows it.
  void SetWidestText(const QString& text);
  // The widest of the two bounds written out.
  void SetWidestRange(int lowest, int highest);
  const QString& WidestText() const { return m_widest; }

  QLineEdit* Edit() const { return lineEdit(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  QString m_widest = QStringLiteral("9999");
};

// Width of the widest text among the integers lowest..highest.
QString WidestInteger(int lowest, int highest);

// A line edit sized like a number field for `widest` (read-only numbers,
// fields that are plain edits).
void FitLineEdit(QLineEdit* edit, const QString& widest);

}  // namespace rovane
