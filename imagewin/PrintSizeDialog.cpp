#include "imagewin/PrintSizeDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "platform/ProfileStore.h"

namespace rovane {

namespace {
constexpr const char* kUnitsSection = "Settings\\Units";
constexpr const char* kUnitsValue = "printer units";

QString Text(const std::string& s) { return QString::fromStdString(s); }
double Value(const QLineEdit* edit) { return LeadingReal(edit->text().toStdString()); }
}  // namespace

CPrintSizeDlg::CPrintSizeDlg(const PrintLayout& layout, QWidget* parent) : QDialog(parent), m_layout(layout) {
  setWindowTitle("Print Size");
  auto* form = new QFormLayout(this);
  const PrintRect& part = m_layout.Part();
  form->addRow("Part of Image to Print - Width:", new QLabel(Text(FormatInteger(part.Width())) + " pixels", this));
  form->addRow("Height:", new QLabel(Text(FormatInteger(part.Height())) + " pixels", this));
  m_pageWidth = new QLabel(this);
  m_pageHeight = new QLabel(this);
  form->addRow("Printer Page Size - Width:", m_pageWidth);
  form->addRow("Height:", m_pageHeight);
  m_unit = new QComboBox(this);
  m_unit->addItems({"cm", "inches", "dots"});
  form->addRow("Units:", m_unit);
  m_width = new QLineEdit(this);
  m_height = new QLineEdit(this);
  m_resolution = new QLineEdit(this);
  m_pages = new QLineEdit(this);
  form->addRow("Print Size - Width:", m_width);
  form->addRow("Height:", m_height);
  form->addRow("Resolution (pixels / inch):", m_resolution);
  m_pagesLabel = new QLabel(m_layout.Wider() ? "pages horizontally" : "pages vertically", this);
  form->addRow("Extent over:", m_pages);
  form->addRow(m_pagesLabel);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPrintSizeDlg::accept);
  form->addRow(buttons);

  ProfileStore profile = UserProfile();
  const int unit = std::clamp(profile.GetInt(kUnitsSection, kUnitsValue, 0), 0, 2);
  profile.WriteInt(kUnitsSection, kUnitsValue, unit);
  m_unit->setCurrentIndex(unit);
  connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int index) {
    UserProfile().WriteInt(kUnitsSection, kUnitsValue, index);
    UpdateResolution();
  });
  for (QLineEdit* edit : {m_width, m_height, m_resolution, m_pages}) {
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { Edited(edit); });
  }
  UpdateResolution();
}

PrintUnit CPrintSizeDlg::Unit() const { return static_cast<PrintUnit>(m_unit->currentIndex()); }

void CPrintSizeDlg::UpdateResolution() {
  m_showing = true;
  const PrintUnit unit = Unit();
  m_pageWidth->setText(Text(m_layout.InUnit(m_layout.PageWidthInches(), unit, true)));
  m_pageHeight->setText(Text(m_layout.InUnit(m_layout.PageHeightInches(), unit, false)));
  m_shownWidth = m_layout.PrintWidth();
  m_shownHeight = m_layout.PrintHeight();
  m_shownResolution = m_layout.Resolution();
  m_width->setText(Text(m_layout.InUnit(m_shownWidth, unit, true)));
  m_height->setText(Text(m_layout.InUnit(m_shownHeight, unit, false)));
  m_resolution->setText(Text(FormatInteger(std::lround(m_shownResolution))));
  m_pages->setText(Text(FormatFixed(m_layout.Pages(), 2)));
  m_showing = false;
}

void CPrintSizeDlg::Edited(QLineEdit* edit) {
  if (m_showing) return;
  const double value = Value(edit);
  // Nothing is recomputed from a zero or from no number at all.
  if (!(value > 0)) return;
  const double pages = m_layout.Pages();
  if (edit == m_pages) {
    m_layout.SetPages(value);
  } else if (edit == m_resolution) {
    m_layout.SetPages(m_shownResolution * pages / value);
  } else {
    const PrintUnit unit = Unit();
    const bool horizontal = edit == m_width;
    const double old = LeadingReal(m_layout.InUnit(horizontal ? m_shownWidth : m_shownHeight, unit, horizontal));
    if (!(old > 0)) return;
    m_layout.SetPages(pages * value / old);
  }
  // Only the other fields follow while the user types.
  m_showing = true;
  const PrintUnit unit = Unit();
  m_shownWidth = m_layout.PrintWidth();
  m_shownHeight = m_layout.PrintHeight();
  m_shownResolution = m_layout.Resolution();
  if (edit != m_width) m_width->setText(Text(m_layout.InUnit(m_shownWidth, unit, true)));
  if (edit != m_height) m_height->setText(Text(m_layout.InUnit(m_shownHeight, unit, false)));
  if (edit != m_resolution) m_resolution->setText(Text(FormatInteger(std::lround(m_shownResolution))));
  if (edit != m_pages) m_pages->setText(Text(FormatFixed(m_layout.Pages(), 2)));
  m_showing = false;
}

bool CPrintSizeDlg::CheckPages(QLineEdit* left) {
  bool invalid = false, outOfRange = false;
  const double pages = Value(left) == 0.0 ? 0.0 : m_layout.Pages();
  m_layout.SetPages(m_layout.CheckPages(pages, invalid, outOfRange));
  if (!invalid && !outOfRange) return true;
  UpdateResolution();
  if (invalid) {
    GetNotifier().ShowMessage("Invalid value entered! A default value is inserted.", Notifier::Icon::Exclamation);
    left->setFocus();
  } else {
    GetNotifier().ShowMessage("The printable surface allowed for this image is between 0.1 and " +
                                  FormatFixed(m_layout.MaximumPages(), 2) +
                                  " pages. The closest valid value is inserted.",
                              Notifier::Icon::Exclamation);
    m_pages->setFocus();
  }
  return false;
}

bool CPrintSizeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut)
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) CheckPages(edit);
  return QDialog::eventFilter(watched, event);
}

void CPrintSizeDlg::accept() {
  if (!CheckPages(m_pages)) return;
  QDialog::accept();
}

}  // namespace rovane
