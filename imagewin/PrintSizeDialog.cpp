/*
 * Lets the user choose how many pages the printed part of an image extends over, working on the
 * dialog's own PrintLayout member, and keeps the print width, height, resolution and pages fields
 * in step. UpdateResolution writes every field from the layout. Edited turns the one field being
 * typed into a new page count and rewrites only the others. CheckPages pulls the pages back into
 * range when a field loses focus or OK is pressed. The m_shown values hold the inches and
 * resolution last written to the fields, and Edited scales the pages from them, while m_showing is
 * set during the dialog's own writes so Edited ignores them.
 */
#include "imagewin/PrintSizeDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "imagewin/DialogHelpers.h"
#include "imagewin/NumberField.h"
#include "platform/ProfileStore.h"

namespace rovane {

namespace {
// Profile section and value that remember the chosen unit as its combo index, 0 to 2.
constexpr const char* kUnitsSection = "Settings\\Units";
constexpr const char* kUnitsValue = "printer units";

QString Text(const std::string& s) { return QString::fromStdString(s); }
// Reads the number at the start of an edit's text, so trailing characters after the digits do not
// stop a value being taken.
double Value(const QLineEdit* edit) { return LeadingReal(edit->text().toStdString()); }
}  // namespace

CPrintSizeDlg::CPrintSizeDlg(const PrintLayout& layout, QWidget* parent, bool cancellable)
    : QDialog(parent), m_layout(layout) {
  setWindowTitle("Print Size");
  TieHelp(this, kHelpPrintSize);
  auto* column = new QVBoxLayout(this);
  // Gives a value label an object name built from its id; the four edits and the combo below get
  // names of the same form.
  const auto named = [this](QLabel* label, int id) {
    label->setObjectName(QString("Control%1").arg(id));
    return label;
  };
  // One group: rows of "label  value  unit".
  const auto group = [this, column](const char* title) {
    auto* box = new QGroupBox(title, this);
    auto* grid = new QGridLayout(box);
    // Columns 0 to 2 hold label, value and unit; letting the empty column 3 take any extra width
    // keeps those three packed to the left.
    grid->setColumnStretch(3, 1);
    column->addWidget(box);
    return grid;
  };
  const auto row = [this](QGridLayout* grid, const char* label, QWidget* value, QWidget* unit) {
    const int r = grid->rowCount();
    auto* text = new QLabel(label, this);
    grid->addWidget(text, r, 0);
    grid->addWidget(value, r, 1, Qt::AlignRight);
    if (unit) grid->addWidget(unit, r, 2);
    // Only an input widget becomes the label's buddy, since a plain value label cannot take focus.
    if (!qobject_cast<QLabel*>(value)) text->setBuddy(value);
  };

  QGridLayout* printer = group("Printer Resolution");
  row(printer, "Horizontal:", named(new QLabel(Text(FormatInteger(m_layout.DpiX())), this), 1290),
      new QLabel("dpi", this));
  row(printer, "Vertical:", named(new QLabel(Text(FormatInteger(m_layout.DpiY())), this), 1299),
      new QLabel("dpi", this));

  const PrintRect& part = m_layout.Part();
  QGridLayout* image = group("Part of Image to Print");
  row(image, "Width:", named(new QLabel(Text(FormatInteger(part.Width())), this), 1291), new QLabel("pixels", this));
  row(image, "Height:", named(new QLabel(Text(FormatInteger(part.Height())), this), 1292), new QLabel("pixels", this));

  QGridLayout* page = group("Printer Page Size");
  m_pageWidth = named(new QLabel(this), 1301);
  m_pageHeight = named(new QLabel(this), 1302);
  // The three unit labels follow the page width, the page height and the print height; the print
  // width has the unit combo beside it instead.
  for (QLabel*& label : m_unitLabels) label = new QLabel(this);
  named(m_unitLabels[0], 1306);
  named(m_unitLabels[1], 1307);
  named(m_unitLabels[2], 1300);
  row(page, "Width:", m_pageWidth, m_unitLabels[0]);
  row(page, "Height:", m_pageHeight, m_unitLabels[1]);

  QGridLayout* print = group("Print Size");
  m_width = new QLineEdit(this);
  m_width->setObjectName("Control1293");
  m_height = new QLineEdit(this);
  m_height->setObjectName("Control1295");
  m_resolution = new QLineEdit(this);
  m_resolution->setObjectName("Control1297");
  m_pages = new QLineEdit(this);
  m_pages->setObjectName("Control1298");
  m_unit = new QComboBox(this);
  m_unit->setObjectName("Control1303");
  // The item order matches the PrintUnit values, so Unit() can cast the current index directly.
  m_unit->addItems({"cm", "inches", "dots"});
  // Wide enough for a print of many metres in dots, a resolution in the
  // thousands and a number of pages with its decimals.
  FitLineEdit(m_width, "000000");
  FitLineEdit(m_height, "000000");
  FitLineEdit(m_resolution, "00000");
  FitLineEdit(m_pages, "000.00");
  row(print, "Width:", m_width, m_unit);
  row(print, "Height:", m_height, m_unitLabels[2]);
  row(print, "Resolution:", m_resolution, new QLabel("pixels / inch", this));
  // Wider() decides whether the page count runs across or down the pages.
  m_pagesLabel = named(new QLabel(m_layout.Wider() ? "pages horizontally" : "pages vertically", this), 1304);
  row(print, "Extent over:", m_pages, m_pagesLabel);

  auto* buttons = new QDialogButtonBox(
      cancellable ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPrintSizeDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CPrintSizeDlg::reject);
  column->addWidget(buttons);

  ProfileStore profile = UserProfile();
  // A stored unit outside 0 to 2 is clamped, for example 7 becomes 2 (dots), so it can always
  // index the unit names; writing it back leaves a valid value in the profile.
  const int unit = std::clamp(profile.GetInt(kUnitsSection, kUnitsValue, 0), 0, 2);
  profile.WriteInt(kUnitsSection, kUnitsValue, unit);
  m_unit->setCurrentIndex(unit);
  // The layout works in inches, so a new unit only changes how the same sizes are written, and
  // every field is rewritten.
  connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int index) {
    UserProfile().WriteInt(kUnitsSection, kUnitsValue, index);
    UpdateResolution();
  });
  // The filter lets a focus-out reach eventFilter and so CheckPages; textEdited is emitted for the
  // user's typing, not for setText.
  for (QLineEdit* edit : {m_width, m_height, m_resolution, m_pages}) {
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { Edited(edit); });
  }
  // First fill, after the unit is set so the sizes appear in the remembered unit.
  UpdateResolution();
}

PrintUnit CPrintSizeDlg::Unit() const { return static_cast<PrintUnit>(m_unit->currentIndex()); }

// Rewrites every field, including the one that may hold the focus, so it is meant for a changed
// unit or a replaced page count rather than for each keystroke.
void CPrintSizeDlg::UpdateResolution() {
  m_showing = true;
  const PrintUnit unit = Unit();
  m_pageWidth->setText(Text(m_layout.InUnit(m_layout.PageWidthInches(), unit, true)));
  m_pageHeight->setText(Text(m_layout.InUnit(m_layout.PageHeightInches(), unit, false)));
  // Indexed by the PrintUnit value, in the same order as the combo items.
  static const char* const kUnitNames[] = {"cm", "inches", "dots"};
  for (QLabel* label : m_unitLabels) label->setText(kUnitNames[static_cast<int>(unit)]);
  m_shownWidth = m_layout.PrintWidth();
  m_shownHeight = m_layout.PrintHeight();
  m_shownResolution = m_layout.Resolution();
  m_width->setText(Text(m_layout.InUnit(m_shownWidth, unit, true)));
  m_height->setText(Text(m_layout.InUnit(m_shownHeight, unit, false)));
  // The field shows whole pixels per inch, but m_shownResolution keeps the unrounded value that
  // Edited later scales from.
  m_resolution->setText(Text(FormatInteger(std::lround(m_shownResolution))));
  m_pages->setText(Text(FormatFixed(m_layout.Pages(), 2)));
  m_showing = false;
}

// The width, the height and the resolution are each derived from the page count, so every typed
// field is turned into a new page count first. Example: pages 2 with a shown resolution of 150;
// typing 300 gives 150 × 2 / 300 = 1 page.
void CPrintSizeDlg::Edited(QLineEdit* edit) {
  if (m_showing) return;
  const double value = Value(edit);
  // Nothing is recomputed from a zero or from no number at all.
  if (!(value > 0)) return;
  const double pages = m_layout.Pages();
  if (edit == m_pages) {
    m_layout.SetPages(value);
  } else if (edit == m_resolution) {
    // The resolution is taken to vary inversely with the pages, so doubling it halves them.
    m_layout.SetPages(m_shownResolution * pages / value);
  } else {
    const PrintUnit unit = Unit();
    const bool horizontal = edit == m_width;
    // The old size is read back from the text it was shown as, in the same unit as the typed
    // value, so the ratio does not depend on the unit. Example: 1 page shown as 10 cm, typing 15
    // gives 1 × 15 / 10 = 1.5 pages.
    const double old = LeadingReal(m_layout.InUnit(horizontal ? m_shownWidth : m_shownHeight, unit, horizontal));
    // Guards the division when the shown size reads as zero.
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
  // A left edit that reads as zero passes 0, which the layout marks invalid and replaces with 1.0;
  // otherwise the layout's current pages, already set by Edited, are checked.
  const double pages = Value(left) == 0.0 ? 0.0 : m_layout.Pages();
  m_layout.SetPages(m_layout.CheckPages(pages, invalid, outOfRange));
  // Only when the value was replaced are the fields rewritten and the user told.
  if (!invalid && !outOfRange) return true;
  UpdateResolution();
  if (invalid) {
    GetNotifier().ShowMessage("Invalid value entered! A default value is inserted.", Notifier::Icon::Exclamation);
    // Focus returns to the edit that was left, so the user sees where the default went.
    left->setFocus();
  } else {
    // Example: with a maximum of 4, pages 6 become 4 and this message names 0.1 and 4.00.
    GetNotifier().ShowMessage("The printable surface allowed for this image is between 0.1 and " +
                                  FormatFixed(m_layout.MaximumPages(), 2) +
                                  " pages. The closest valid value is inserted.",
                              Notifier::Icon::Exclamation);
    // The clamped value is the page count, so focus goes to the pages field whichever edit was
    // left.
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
  // The dialog stays open when the pages had to be replaced, so the user sees the corrected value
  // before confirming.
  if (!CheckPages(m_pages)) return;
  QDialog::accept();
}

}  // namespace rovane
