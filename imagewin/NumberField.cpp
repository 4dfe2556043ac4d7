#include "imagewin/NumberField.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionSpinBox>
#include <algorithm>

namespace rovane {

namespace {
// The line edit keeps this much room on each side of its text, and the
// cursor needs a little more after the last character.
constexpr int kEditMargin = 2;
constexpr int kCursorRoom = 2;

int TextRoom(const QFontMetrics& fm, const QString& text) {
  return fm.horizontalAdvance(text) + 2 * kEditMargin + kCursorRoom;
}
}  // namespace

NumberField::NumberField(QWidget* parent) : QAbstractSpinBox(parent) {
  // Sized to its widest number; the row's stretch takes the rest.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NumberField::SetWidestText(const QString& text) {
  m_widest = text;
  updateGeometry();
}

void NumberField::SetWidestRange(int lowest, int highest) { SetWidestText(WidestInteger(lowest, highest)); }

QSize NumberField::sizeHint() const {
  ensurePolished();
  const QFontMetrics fm(fontMetrics());
  const QSize content(TextRoom(fm, m_widest), lineEdit()->sizeHint().height());
  QStyleOptionSpinBox opt;
  initStyleOption(&opt);
  return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, content, this);
}

QSize NumberField::minimumSizeHint() const { return sizeHint(); }

QString WidestInteger(int lowest, int highest) {
  const QString a = QString::number(lowest), b = QString::number(highest);
  // A run of the widest digit as long as the longer bound, so any number in
  // range fits whatever the font's digits are like.
  const qsizetype digits = std::max(a.size() - (lowest < 0 ? 1 : 0), b.size() - (highest < 0 ? 1 : 0));
  return QString(lowest < 0 ? "-" : "") + QString(digits, QChar('0'));
}

namespace {

QStyleOptionFrame EditOption(const QLineEdit* edit) {
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = edit->rect();
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  return opt;
}

}  // namespace

void FitLineEdit(QLineEdit* edit, const QString& widest) {
  edit->ensurePolished();
  const QStyleOptionFrame opt = EditOption(edit);
  const QMargins margins = edit->textMargins();
  const QSize content(TextRoom(edit->fontMetrics(), widest) + margins.left() + margins.right(),
                      edit->sizeHint().height());
  const QSize size = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, content, edit);
  edit->setFixedWidth(size.width());
  edit->setProperty("widestText", widest);
}

}  // namespace rovane
