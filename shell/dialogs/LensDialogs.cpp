/*
 * Builds the three stock-lens dialogs and the lens arithmetic they share with the lens page. The
 * new-stock-lens dialog starts from the project's lens values, moves them on arrow steps through
 * the clamp helpers, checks them in a fixed order on OK and asks the project to save them, staying
 * open when saving fails. The save dialog shows a found lens read-only and rewrites the project's
 * focal length and film format whenever the film changes, leaving the saving itself to the caller
 * of DesktopShellDialogs::SaveStockLens. The result dialog only asks whether to go on to a new
 * stock lens.
 */
#include "shell/dialogs/LensDialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "core/OptionTable.h"
#include "core/Project.h"
#include "registration/LensModel.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/ProjectDialogs.h"

namespace rovane {

namespace {

// The lens limits are the options' own; the misalignment and the shortest
// focal lengths are the lens dialogs' alone.
constexpr double kHighestFocal = OptionEntryOf(Option::kFocalLength).maximum;
constexpr double kTiltLimit = OptionEntryOf(Option::kTilt).maximum;
// The cast to int drops any fraction of the option's maximum, so the distortion limit is a whole
// number.
constexpr int kDistortionLimit = static_cast<int>(OptionEntryOf(Option::kDistortion).maximum);
constexpr int kMisalignmentLimit = 10;
constexpr double kLowestFocal = 13.5;
constexpr double kLowestFisheyeFocal = 14.5;

// The dialogs' help topics: their templates' numbers above the resource base.
constexpr int kHelpNewStockLens = 0x20000 + 334;
constexpr int kHelpSaveStockLens = 0x20000 + 325;
constexpr int kHelpLensResult = 0x20000 + 318;

// Registers the page under the topic number in the shared HelpService, then marks the dialog with
// that number; each dialog constructor calls this once with its own topic.
void TieLensHelp(QWidget* dialog, int context, const char* page) {
  HelpService::Instance().AddPage(context, page);
  HelpService::SetContext(dialog, context);
}

QString Fixed(double value, int decimals) { return QString::fromStdString(FormatFixed(value, decimals)); }
QString Integer(long value) { return QString::fromStdString(FormatInteger(value)); }
// The edit readers take only the leading number of the text, so trailing characters such as units
// are ignored rather than refused.
double RealOf(const QLineEdit* edit) { return LeadingReal(edit->text().toStdString()); }
long IntegerOf(const QLineEdit* edit) { return LeadingInteger(edit->text().toStdString()); }

// Focal lengths run to "999.99"; tilts and misalignments take a sign.
const QString kWidestLensValue = QStringLiteral("-999.99");

void Tell(const char* text) { GetNotifier().ShowMessage(text, Notifier::Icon::Exclamation); }

EditSpin* NewSpin(int spinId, int editId, const QString& text, QWidget* parent) {
  EditSpin* spin = NewLensSpin(spinId, editId, parent);
  spin->Edit()->setText(text);
  return spin;
}

// Sized to the same widest value that NewLensSpin uses, so the read-only fields of the save dialog
// are as wide as the spin fields of the new-lens dialog.
QLineEdit* NewReadOnly(int id, const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString("Control%1").arg(id));
  edit->setReadOnly(true);
  FitLineEdit(edit, kWidestLensValue);
  return edit;
}

// A lens name as people write them, maker, zoom range and aperture: the
// name field shows one whole and grows with its dialog.
const QString kLongLensName = QStringLiteral("Zoom 28-105 mm F3.5-4.5 at 28 mm");

QLineEdit* NewNameEdit(QWidget* parent) {
  auto* name = new QLineEdit(parent);
  name->setObjectName("Control1243");
  name->setMaxLength(100);
  FitLineEdit(name, kLongLensName);
  // The width FitLineEdit gave for the long sample name becomes the floor, and the ceiling is
  // lifted, so the field widens with the dialog but never gets narrower than one whole name.
  name->setMinimumWidth(name->width());
  name->setMaximumWidth(QWIDGETSIZE_MAX);
  return name;
}

QPlainTextEdit* NewDescriptionEdit(int length, QWidget* parent) {
  auto* text = new QPlainTextEdit(parent);
  text->setObjectName("Control1244");
  LimitTextLength(text, length);
  return text;
}

// OK and Cancel go to accept and reject, so each dialog's overridden accept runs its checks before
// closing; an empty okText keeps the standard label.
QDialogButtonBox* NewButtons(QDialog* dialog, const QString& okText = {}) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  if (!okText.isEmpty()) buttons->button(QDialogButtonBox::Ok)->setText(okText);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

bool NameGiven(QLineEdit* name) {
  // Only an empty text fails: a name of spaces passes this check.
  if (!name->text().isEmpty()) return true;
  Tell("Please enter a lens name!");
  name->setFocus(Qt::OtherFocusReason);
  return false;
}

}  // namespace

// The edit's object name carries editId, and CNewStockLensDlg::Field finds edits by that name.
EditSpin* NewLensSpin(int spinId, int editId, QWidget* parent) {
  auto* spin = new EditSpin(parent);
  spin->setObjectName(QString("Control%1").arg(spinId));
  spin->Edit()->setObjectName(QString("Control%1").arg(editId));
  spin->SetWidestText(kWidestLensValue);
  return spin;
}

QStringList FilmFormatNames() {
  return {"35 mm", "APS Classic", "APS HD", "APS Panorama", "6 x 4.5", "6 x 6", "6 x 7"};
}

QComboBox* NewFilmFormatCombo(int format, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName("Control1205");
  combo->addItems(FilmFormatNames());
  combo->setCurrentIndex(format);
  return combo;
}

double LowestFocal(bool fisheye) { return fisheye ? kLowestFisheyeFocal : kLowestFocal; }

double ClampFocal(double focal, bool fisheye) {
  // Written as a negated comparison so that NaN also falls to the lowest value: 10 gives 14.5 with
  // fisheye and 13.5 without, and values above the option's maximum are cut to it.
  if (!(focal >= LowestFocal(fisheye))) return LowestFocal(fisheye);
  return std::min(focal, kHighestFocal);
}

double ClampTilt(double tilt) {
  // NaN is handled first because std::clamp would pass it through unchanged; any other tilt is
  // held within plus or minus the option's limit.
  if (std::isnan(tilt)) return 0.0;
  return std::clamp(tilt, -kTiltLimit, kTiltLimit);
}

int ClampDistortion(long distortion) {
  // Clamping as long before the cast keeps a huge typed number from overflowing int.
  return static_cast<int>(std::clamp<long>(distortion, -kDistortionLimit, kDistortionLimit));
}

double WholeAfterStep(double value, int steps) {
  const double sum = value + steps;
  // A zero step takes the ceiling branch, so 35.50 with no step gives 36; two steps down from
  // 35.50 give ceil(33.50) = 34.
  return steps > 0 ? std::floor(sum) : std::ceil(sum);
}

double FocalForFilm(double focal, int fromFormat, int toFormat, int w, int h) {
  // Without a usable pixel size, or when the source width is not positive or either width is not
  // finite, the focal length comes back unchanged, so the division never runs on a zero or NaN
  // width.
  if (w <= 0 || h <= 0) return focal;
  CLensModel model;
  const double from = model.FilmWidth(fromFormat, w, h);
  const double to = model.FilmWidth(toFormat, w, h);
  if (!(from > 0.0) || !std::isfinite(from) || !std::isfinite(to)) return focal;
  // Scales by the ratio of the two film widths: if the model gave widths of 36 and 24, 50 mm would
  // become 33.33 mm.
  return focal * to / from;
}

void LimitTextLength(QPlainTextEdit* edit, int length) {
  // Each change that makes the text too long replaces it with its first `length` characters, so a
  // long paste is cut too; the replacement fires textChanged again, but the text then fits and the
  // handler returns at once.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, length] {
    const QString text = edit->toPlainText();
    if (text.size() <= length) return;
    edit->setPlainText(text.left(length));
    edit->moveCursor(QTextCursor::End);
  });
}

// ------------------------------------------------------- new stock lens

CNewStockLensDlg::CNewStockLensDlg(CProject& project, QWidget* parent) : QDialog(parent), m_project(project) {
  setWindowTitle("New Stock Lens");
  TieLensHelp(this, kHelpNewStockLens, "lens-settings.html");
  // Fields start from the project's current lens values, with two decimals for focal length and
  // tilt and none for the misalignments.
  m_focal = NewSpin(1211, 1203, Fixed(project.m_focalLength, 2), this);
  m_tilt = NewSpin(1212, 1206, Fixed(project.m_tilt, 2), this);
  m_distortion = NewSpin(1224, 1279, Integer(project.m_distortion), this);
  // Three characters leave room for a sign and two digits.
  m_distortion->Edit()->setMaxLength(3);
  m_horizontal = NewSpin(1249, 1319, Fixed(project.m_misalignment1, 0), this);
  m_vertical = NewSpin(1322, 1321, Fixed(project.m_misalignment2, 0), this);
  m_fisheye = new QCheckBox(this);
  m_fisheye->setObjectName("Control1207");
  m_fisheye->setChecked(project.m_fisheye != 0);
  m_film = NewFilmFormatCombo(project.m_filmFormat, this);
  m_name = NewNameEdit(this);
  m_description = NewDescriptionEdit(1000, this);

  auto* form = new QGridLayout;
  int row = 0;
  // Each row gets a label in column 0 and its field in column 1; the misalignment heading below
  // takes a row of its own with no field.
  const auto put = [&](const QString& label, QWidget* field) {
    form->addWidget(new QLabel(label, this), row, 0);
    form->addWidget(field, row++, 1);
  };
  put("Lens focal length (mm):", m_focal);
  put("Camera tilt angle (degrees):", m_tilt);
  put("Fisheye lens:", m_fisheye);
  put("Concave or convex distortion (-25 to 25):", m_distortion);
  form->addWidget(new QLabel("Misalignment between\nlens and image (%):", this), row++, 0);
  put("horizontal:", m_horizontal);
  put("vertical:", m_vertical);
  put("Lens name:", m_name);
  put("Film format:", m_film);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(new QLabel("Description (optional):", this));
  column->addWidget(m_description);
  column->addWidget(NewButtons(this));

  const auto stepReal = [this](EditSpin* spin, bool focal) {
    // Focal and tilt steps first land on a whole number and are then clamped; the focal clamp
    // reads the fisheye box at the moment of the step, so the lower bound follows its current
    // state.
    connect(spin, &EditSpin::stepRequested, this, [this, spin, focal](int steps) {
      const double moved = WholeAfterStep(RealOf(spin->Edit()), steps);
      const double value = focal ? ClampFocal(moved, m_fisheye->isChecked()) : ClampTilt(moved);
      spin->Edit()->setText(Fixed(value, 2));
    });
  };
  stepReal(m_focal, true);
  stepReal(m_tilt, false);
  connect(m_distortion, &EditSpin::stepRequested, this, [this](int steps) {
    m_distortion->Edit()->setText(Integer(ClampDistortion(IntegerOf(m_distortion->Edit()) + steps)));
  });
  for (EditSpin* spin : {m_horizontal, m_vertical})
    connect(spin, &EditSpin::stepRequested, this, [spin](int steps) {
      // Misalignments move in whole units and are held within plus or minus kMisalignmentLimit,
      // shown without decimals.
      const long moved = std::clamp<long>(IntegerOf(spin->Edit()) + steps, -kMisalignmentLimit, kMisalignmentLimit);
      spin->Edit()->setText(Fixed(static_cast<double>(moved), 0));
    });
  connect(m_fisheye, &QCheckBox::clicked, this, [this](bool on) {
    // Checking fisheye raises a focal length below the fisheye minimum at once, for example 13.50
    // to 14.50; unchecking leaves the value as it is, and clicked does not fire for setChecked
    // calls.
    if (on) m_focal->Edit()->setText(Fixed(ClampFocal(RealOf(m_focal->Edit()), true), 2));
  });
}

QLineEdit* CNewStockLensDlg::Field(int id) const {
  // The id is matched against the edits' object names, not the spin boxes', so it must be an edit
  // id; 1243 gives the name field and any other id gives null.
  for (EditSpin* spin : {m_focal, m_tilt, m_distortion, m_horizontal, m_vertical})
    if (spin->Edit()->objectName() == QString("Control%1").arg(id)) return spin->Edit();
  return id == 1243 ? m_name : nullptr;
}

bool CNewStockLensDlg::CheckValues() {
  // The name is checked before any number, so an empty name is reported even when values are also
  // out of range.
  if (!NameGiven(m_name)) return false;
  const bool fisheye = m_fisheye->isChecked();
  const double focal = RealOf(m_focal->Edit());
  const double tilt = RealOf(m_tilt->Edit());
  const long distortion = IntegerOf(m_distortion->Edit());
  const long horizontal = IntegerOf(m_horizontal->Edit());
  const long vertical = IntegerOf(m_vertical->Edit());
  const struct {
    bool ok;
    const char* text;
    QWidget* focus;
  } checks[] = {
      {!fisheye || (focal >= kLowestFisheyeFocal && focal <= kHighestFocal),
       "Focal length must be between 14.5 and 300 mm for fisheye lenses.", m_focal->Edit()},
      {fisheye || (focal >= kLowestFocal && focal <= kHighestFocal), "Focal length must be between 13.5 and 300 mm.",
       m_focal->Edit()},
      {tilt >= -kTiltLimit && tilt <= kTiltLimit, "Tilt angle must be between -75 and 75 degrees.", m_tilt->Edit()},
      {distortion >= -kDistortionLimit && distortion <= kDistortionLimit,
       "Distortion factor must be between -25 and 25.", m_distortion->Edit()},
      {horizontal >= -kMisalignmentLimit && horizontal <= kMisalignmentLimit,
       "Horizontal and Vertical Misalignment should be between -10 and 10", m_horizontal->Edit()},
      {vertical >= -kMisalignmentLimit && vertical <= kMisalignmentLimit,
       "Horizontal and Vertical Misalignment should be between -10 and 10", m_vertical->Edit()},
  };
  // The first failing row in table order is reported and focused; the rest are not looked at.
  for (const auto& check : checks) {
    if (check.ok) continue;
    Tell(check.text);
    check.focus->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

void CNewStockLensDlg::accept() {
  if (!CheckValues()) return;
  // The values are read again from the fields after the check; misalignments are stored as whole
  // numbers in double fields and the film format as the combo's index.
  LensParameters lens;
  lens.focalLength = RealOf(m_focal->Edit());
  lens.tilt = RealOf(m_tilt->Edit());
  lens.misalignmentH = static_cast<double>(IntegerOf(m_horizontal->Edit()));
  lens.misalignmentV = static_cast<double>(IntegerOf(m_vertical->Edit()));
  lens.filmFormat = m_film->currentIndex();
  lens.fisheye = m_fisheye->isChecked() ? 1 : 0;
  lens.distortion = static_cast<int>(IntegerOf(m_distortion->Edit()));
  // A lens that was not written stays here, so nobody lists a lens that
  // does not exist; the saving told why.
  if (!m_project.SaveStockLens(lens, m_name->text().toStdString(), m_description->toPlainText().toStdString())) return;
  // Reached only when SaveStockLens reported success.
  QDialog::accept();
}

// ------------------------------------------------------ save stock lens

CSaveStockLensDlg::CSaveStockLensDlg(CProject& lens, QWidget* parent) : QDialog(parent), m_lens(lens) {
  setWindowTitle("New Stock Lens");
  TieLensHelp(this, kHelpSaveStockLens, "lens-settings.html");
  // Every lens value is read-only and the fisheye box is disabled, so only the film format, name
  // and description can change here; the description is held to 255 characters.
  m_focal = NewReadOnly(1203, Fixed(lens.m_focalLength, 2), this);
  auto* tilt = NewReadOnly(1206, Fixed(lens.m_tilt, 2), this);
  auto* fisheye = new QCheckBox(this);
  fisheye->setObjectName("Control1207");
  fisheye->setChecked(lens.m_fisheye != 0);
  fisheye->setEnabled(false);
  auto* distortion = NewReadOnly(1279, Integer(lens.m_distortion), this);
  auto* horizontal = NewReadOnly(1319, Fixed(lens.m_misalignment1, 0), this);
  auto* vertical = NewReadOnly(1321, Fixed(lens.m_misalignment2, 0), this);
  m_film = NewFilmFormatCombo(lens.m_filmFormat, this);
  m_name = NewNameEdit(this);
  m_description = NewDescriptionEdit(255, this);

  auto* form = new QFormLayout;
  form->addRow("Lens focal length (mm):", m_focal);
  form->addRow("Camera tilt angle (degrees):", tilt);
  form->addRow("Fisheye lens:", fisheye);
  form->addRow("Concave or convex distortion (-25 to 25):", distortion);
  form->addRow(new QLabel("Misalignment between\nlens and image (%):", this));
  form->addRow("horizontal:", horizontal);
  form->addRow("vertical:", vertical);
  form->addRow("Enter lens name:", m_name);
  form->addRow("Film format (optional):", m_film);
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addWidget(new QLabel("Enter description (optional):", this));
  column->addWidget(m_description);
  column->addWidget(NewButtons(this));
  // Connected after the combo has its starting index, so building the dialog does not convert the
  // focal length.
  connect(m_film, &QComboBox::currentIndexChanged, this, &CSaveStockLensDlg::OnFilmChanged);
}

void CSaveStockLensDlg::OnFilmChanged(int format) {
  // An index of -1 means the combo has no selection, and nothing is converted.
  if (format < 0) return;
  int w = 0, h = 0;
  // The pixel size comes from the first image, swapped when m_arrangement is 1; with no images it
  // stays 0 x 0, so FocalForFilm returns the focal length unchanged while the film format is still
  // updated.
  if (m_lens.GetImageCount() > 0) {
    const CImage* first = m_lens.GetImage(0);
    w = first->Width();
    h = first->Height();
    if (m_lens.m_arrangement == 1) std::swap(w, h);
  }
  // Written into the project at once: cancelling the dialog does not undo a film change.
  m_lens.m_focalLength = FocalForFilm(m_lens.m_focalLength, m_lens.m_filmFormat, format, w, h);
  m_lens.m_filmFormat = format;
  m_focal->setText(Fixed(m_lens.m_focalLength, 2));
}

void CSaveStockLensDlg::accept() {
  // Only the name is checked, since every other value here is read-only.
  if (NameGiven(m_name)) QDialog::accept();
}

// --------------------------------------------------------------- result

CLensResultDlg::CLensResultDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Result");
  TieLensHelp(this, kHelpLensResult, "start-lens-wizard.html");
  auto* column = new QVBoxLayout(this);
  for (const char* text :
       {"If satisfied with the resulting image, you should create a new stock lens. You can later use this stock "
        "lens inside a \"Photo Stitching\" project. ",
        "If not satisfied, press cancel, reposition the flags and execute again. ",
        "Try spreading the flags over the overlapping regions. Placing some flags close to corners will help the "
        "software find the most exact parameters for your lens and camera."}) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  column->addWidget(NewButtons(this, "New Stock Lens"));
}

// ------------------------------------------------------ shell dialogs

bool DesktopShellDialogs::ShowLensWizardResult(QWidget* parent, const CProject&) {
  CLensResultDlg dialog(parent);
  // True only when the user pressed the "New Stock Lens" button.
  return dialog.exec() == QDialog::Accepted;
}

bool DesktopShellDialogs::SaveStockLens(QWidget* parent, CProject& project, std::string& name,
                                        std::string& description) {
  CSaveStockLensDlg dialog(project, parent);
  // Name and description are written only on OK; the project may still carry film-format and focal
  // changes made before a cancel.
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.Name().toStdString();
  description = dialog.Description().toStdString();
  return true;
}

}  // namespace rovane
