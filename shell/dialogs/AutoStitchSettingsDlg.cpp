/*
 * Edits a project's advanced automatic-stitching settings: five integer fields described by kRows
 * and a rotation text field. Fields are built in kRows order and pushed onto m_fields in that
 * order, so m_fields[i] always belongs to kRows[i]. Fill copies the project's values in through
 * the member pointers. accept checks each field against the option table's range, writes the
 * values back and then parses the rotation. An event filter swaps the hint below the fields
 * whenever a field gains focus.
 */
#include "shell/dialogs/AutoStitchSettingsDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "core/OptionTable.h"
#include "core/Project.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/OptionPageLogic.h"

namespace rovane {

namespace {

// The help context registered with the dialog's help page.
constexpr int kHelpContext = 0x20000 + 370;
// The resolution field's hint, which is also the one shown when the dialog opens.
constexpr int kResolutionHint = 32871;

// The integer fields in the order OK checks them.
const struct Row {
  int id;
  const char* label;
  const char* unit;
  // Chooses the group box: search area or pattern recognition.
  bool inSearchArea;
  Option option;
  // The project member the field reads and writes.
  int32_t CProject::*field;
} kRows[] = {
    {1306, "Resolution used for position finding (1 to 5):", "", false, Option::kResolution, &CProject::m_resolution},
    {1307, "Overlap from:", "", true, Option::kOverlapFrom, &CProject::m_overlapFrom},
    // Continues the row above: "Overlap from: [ ] %  to: [ ] %".
    {1308, "%  to:", "%", true, Option::kOverlapTo, &CProject::m_overlapTo},
    {1309, "Perpendicular to overlap\nImage Stitching projects:", "%", true, Option::kPerpendicular,
     &CProject::m_perpendicular},
    {1318, "Perpendicular to overlap\nPhoto Stitching projects:", "%", true, Option::kPerpendicularPhoto,
     &CProject::m_perpendicularPhoto},
};

// Texts for the three hint ids; any other id gives an empty text.
QString HintOf(int id) {
  switch (id) {
    case 32871:
      return "High pattern recognition resolution will slow down auto stitch. Use more than default of 1 for images "
             "with fine line details only, like high resolution line arts or blue prints.";
    case 32872: return "Narrowing the search area speeds up stitching. Press on help (?) for more details.";
    case 32873:
      return "Rotation search is used only in Image Stitching projects. Decreasing angle search increases auto "
             "stitch speed.";
    default: return {};
  }
}

// Both bounds come from the option table and serve the field's range, the check in accept and the
// rotation message.
int Low(Option option) { return static_cast<int>(OptionEntryOf(option).minimum); }
int High(Option option) { return static_cast<int>(OptionEntryOf(option).maximum); }

}  // namespace

CAutoStitchSettingsDlg::CAutoStitchSettingsDlg(CProject& project, std::function<void()> modified, QWidget* parent)
    : QDialog(parent), m_project(project), m_modified(std::move(modified)) {
  setWindowTitle("Automatic Stitching Advanced Settings");
  setObjectName("Dialog370");
  HelpService::Instance().AddPage(kHelpContext, "auto-stitch-settings.html");
  HelpService::SetContext(this, kHelpContext);
  auto* column = new QVBoxLayout(this);
  auto* pattern = new QGroupBox("Pattern Recognition", this);
  auto* patternGrid = new QGridLayout(pattern);
  auto* area = new QGroupBox("Search Area", this);
  auto* areaGrid = new QGridLayout(area);
  for (const Row& row : kRows) {
    auto* field = new EditSpin(this);
    field->setObjectName(QString("Control%1").arg(row.id));
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // The field takes typed values only: no arrows and no steps. The event filter installed next
    // drives the hint.
    field->setStepsEnabled({});
    field->installEventFilter(this);
    field->SetWidestRange(Low(row.option), High(row.option));
    m_fields.push_back(field);
    QGridLayout* grid = row.inSearchArea ? areaGrid : patternGrid;
    // Row 1308 joins the last row of its grid, in columns 2 to 4, so in kRows it must come right
    // after 1307 in the same group.
    if (row.id == 1308) {
      const int r = grid->rowCount() - 1;
      grid->addWidget(new QLabel(row.label, this), r, 2);
      grid->addWidget(field, r, 3);
      grid->addWidget(new QLabel(row.unit, this), r, 4);
      continue;
    }
    const int r = grid->rowCount();
    grid->addWidget(new QLabel(row.label, this), r, 0);
    grid->addWidget(field, r, 1);
    // The resolution row has no unit, so it gets no unit label.
    if (*row.unit) grid->addWidget(new QLabel(row.unit, this), r, 2);
  }
  m_rotation = new QLineEdit(this);
  m_rotation->setObjectName("Control1310");
  m_rotation->setMaxLength(3);
  // Sized to three digits, matching the three-character limit.
  FitLineEdit(m_rotation, QString(m_rotation->maxLength(), QChar('0')));
  m_rotation->installEventFilter(this);
  const int r = areaGrid->rowCount();
  areaGrid->addWidget(new QLabel("Rotation angle:", this), r, 0);
  areaGrid->addWidget(m_rotation, r, 1);
  areaGrid->addWidget(new QLabel("degrees", this), r, 2);
  // The stretch goes to an empty column, so the fields and labels keep their natural widths at the
  // left.
  for (QGridLayout* grid : {patternGrid, areaGrid}) grid->setColumnStretch(5, 1);
  column->addWidget(pattern);
  column->addWidget(area);

  m_hint = new QLabel(HintOf(kResolutionHint), this);
  m_hint->setObjectName("Control1257");
  m_hint->setWordWrap(true);
  // Reserves four lines, so switching to a longer hint does not resize the dialog.
  m_hint->setMinimumHeight(m_hint->fontMetrics().lineSpacing() * 4);
  column->addWidget(m_hint);

  auto* buttons = new QDialogButtonBox(this);
  auto* save = buttons->addButton("Save as default settings", QDialogButtonBox::ActionRole);
  save->setObjectName("Control1311");
  auto* reset = buttons->addButton("Reset", QDialogButtonBox::ActionRole);
  reset->setObjectName("Control1312");
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName("OkButton");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
  column->addWidget(buttons);
  connect(save, &QPushButton::clicked, this, &CAutoStitchSettingsDlg::OnSaveDefaults);
  connect(reset, &QPushButton::clicked, this, &CAutoStitchSettingsDlg::OnReset);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAutoStitchSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAutoStitchSettingsDlg::reject);
  // Runs last, once every field exists.
  Fill();
}

// A linear search by control id; an unknown id gives nullptr.
EditSpin* CAutoStitchSettingsDlg::Field(int id) const {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].id == id) return m_fields[i];
  return nullptr;
}

void CAutoStitchSettingsDlg::Fill() {
  for (size_t i = 0; i < std::size(kRows); ++i)
    m_fields[i]->Edit()->setText(QString::number(m_project.*kRows[i].field));
  m_rotation->setText(QString::fromStdString(RotationText(m_project.m_rotationLimit)));
}

bool CAutoStitchSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  // On focus: the rotation field gets its hint, the resolution field its hint, and every other
  // filtered field (the search-area integers) the search-area hint. The event is always passed on.
  if (event->type() == QEvent::FocusIn) {
    if (watched == m_rotation)
      m_hint->setText(HintOf(32873));
    else if (watched == Field(1306))
      m_hint->setText(HintOf(kResolutionHint));
    else
      m_hint->setText(HintOf(32872));
  }
  return QDialog::eventFilter(watched, event);
}

// Saves the project's current settings as defaults; neither the fields nor the modified callback
// are touched.
void CAutoStitchSettingsDlg::OnSaveDefaults() { m_project.SaveAdvancedOptions(); }

// Fill shows the reset values, and the callback reports the changed project.
void CAutoStitchSettingsDlg::OnReset() {
  m_project.ResetAdvancedOptions();
  Fill();
  if (m_modified) m_modified();
}

void CAutoStitchSettingsDlg::accept() {
  int values[std::size(kRows)] = {};
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (!CheckIntegerRange(m_fields[i], Low(kRows[i].option), High(kRows[i].option), values[i])) return;
  // Values that passed the check are still clamped to the option's range before they are stored.
  for (size_t i = 0; i < std::size(kRows); ++i) m_project.*kRows[i].field = ClampToOption(kRows[i].option, values[i]);
  // The integers are stored even when the rotation is refused below: the
  // project has changed either way.
  if (m_modified) m_modified();
  double degrees = 0.0;
  // An unreadable rotation keeps the dialog open, selects the text and names the range from the
  // option table; the integers above stay stored.
  if (!RotationFromText(m_rotation->text().toStdString(), degrees)) {
    m_rotation->setFocus(Qt::OtherFocusReason);
    m_rotation->selectAll();
    const Option rotation = Option::kRotationLimit;
    GetNotifier().ShowMessage("Rotation must be between " + FormatInteger(Low(rotation)) + " and " +
                                  FormatInteger(High(rotation)) + " degrees",
                              Notifier::Icon::Exclamation);
    return;
  }
  // Only a parsed rotation reaches the project, and only then does the dialog close.
  m_project.m_rotationLimit = degrees;
  QDialog::accept();
}

}  // namespace rovane
