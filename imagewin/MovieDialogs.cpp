/*
 * Builds the QuickTime VR options dialog and the dialog that reports a failed movie, and connects
 * both to the movie export through QtPanoMovieDialogs. SaveQuickTimeVRMovie passes that object to
 * ExportQuickTimeVRMovie, which asks for options and reports failures through it. The object
 * records a cancel and counts the failures shown, and the function turns these and the returned
 * status into one outcome. The options dialog edits its own copy of the values live. It hands them
 * to QtvrOptionsModel only when every field passes its range check on OK.
 */
#include "imagewin/MovieDialogs.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/ErrorStatus.h"
#include "core/Numbers.h"
#include "imagewin/DialogHelpers.h"
#include "imagewin/NumberField.h"
#include "imagewin/QtNotifier.h"

namespace rovane {

namespace {

// A number field whose text is only checked on OK, so it takes any typing.
NumberField* NumberEdit(QWidget* parent, int lowest, int highest) {
  // The field has no spin arrows, and its width comes from the wider bound written out.
  auto* edit = new NumberField(parent);
  edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
  edit->SetWidestRange(lowest, highest);
  return edit;
}

}  // namespace

// Starts from the remembered values, with defaults where nothing is remembered yet.
CQtvrOptionsDlg::CQtvrOptionsDlg(QWidget* parent) : QDialog(parent), m_values(QtvrOptionsModel::FirstValues()) {
  setWindowTitle("QuickTime VR File Saving Options");
  TieHelp(this, kHelpMovieOptions);
  auto* layout = new QVBoxLayout(this);

  auto* quality = new QGroupBox("Image quality", this);
  auto* qualityRow = new QHBoxLayout(quality);
  m_slider = new QSlider(Qt::Horizontal, quality);
  m_slider->setRange(QtvrOptionsModel::kQualityMin, QtvrOptionsModel::kQualityMax);
  // One page step moves exactly one quality level in the range 1 to 6.
  m_slider->setPageStep(1);
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_slider->setValue(m_values.movieQuality);
  m_qualityNumber = new QLineEdit(QString::number(m_values.movieQuality), quality);
  // The number is read-only and only mirrors the slider. It is sized for the widest of the two
  // bounds.
  m_qualityNumber->setReadOnly(true);
  FitLineEdit(m_qualityNumber, WidestInteger(QtvrOptionsModel::kQualityMin, QtvrOptionsModel::kQualityMax));
  qualityRow->addWidget(new QLabel("minimum", quality));
  qualityRow->addWidget(m_slider, 1);
  qualityRow->addWidget(new QLabel("maximum", quality));
  qualityRow->addWidget(m_qualityNumber);
  layout->addWidget(quality);
  // The slider owns the quality value. The text is set only when it differs, so the two
  // connections settle after one round.
  connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
    m_values.movieQuality = position;
    if (m_qualityNumber->text() != QString::number(position)) m_qualityNumber->setText(QString::number(position));
  });
  // Text that is not an integer is ignored. QSlider bounds any other number to its range: "9" sets
  // 6, whose valueChanged then rewrites the text as "6".
  connect(m_qualityNumber, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (ok && number != m_slider->value()) m_slider->setValue(number);
  });

  auto* codecs = new QGroupBox("Compression type", this);
  auto* codecRow = new QHBoxLayout(codecs);
  m_codecs = new QButtonGroup(this);
  // Button ids are 0, 1 and 2 in the listed order, so codec holds a button's index.
  int id = 0;
  for (const char* name : {"Sorenson", "Cinepak", "Jpeg"}) {
    auto* button = new QRadioButton(name, codecs);
    m_codecs->addButton(button, id++);
    codecRow->addWidget(button);
  }
  // A remembered codec with no matching button leaves every button unchecked.
  if (QAbstractButton* chosen = m_codecs->button(m_values.codec)) chosen->setChecked(true);
  // idClicked fires for user clicks, so only a clicked button changes the stored codec.
  connect(m_codecs, &QButtonGroup::idClicked, this, [this](int codec) { m_values.codec = codec; });
  layout->addWidget(codecs);

  auto* form = new QFormLayout;
  const int degreesLow = QtvrOptionsModel::kDegreesMin, degreesHigh = QtvrOptionsModel::kDegreesMax;
  const int viewLow = QtvrOptionsModel::kViewMin, viewHigh = QtvrOptionsModel::kViewMax;
  m_width =
      AddEdit(form, "Width of the panorama (in degrees):", &QtvrOptionsModel::Values::width, degreesLow, degreesHigh);
  m_start = AddEdit(form, "Starting position for display (in degrees):", &QtvrOptionsModel::Values::start, degreesLow,
                    degreesHigh);
  m_viewWidth =
      AddEdit(form, "View window initial width (in pixels):", &QtvrOptionsModel::Values::viewWidth, viewLow, viewHigh);
  m_viewHeight = AddEdit(form, "and height:", &QtvrOptionsModel::Values::viewHeight, viewLow, viewHigh);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &CQtvrOptionsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CQtvrOptionsDlg::reject);
  layout->addWidget(buttons);
}

// Binds one integer member of m_values through a member pointer, so all four edits share this
// code. Each text change is stored at once and the range is checked later in accept.
QAbstractSpinBox* CQtvrOptionsDlg::AddEdit(QFormLayout* form, const char* label, int QtvrOptionsModel::Values::*field,
                                           int lowest, int highest) {
  QAbstractSpinBox* edit = NumberEdit(this, lowest, highest);
  form->addRow(label, edit);
  // The field is its own line edit; the spin box gives no other way to reach its text.
  if (auto* line = edit->findChild<QLineEdit*>()) {
    // Without a child line edit found, the edit shows nothing and the member keeps its starting
    // value.
    line->setText(QString::number(m_values.*field));
    // Each change is taken at once, as far as it reads as a number; OK checks the range.
    connect(line, &QLineEdit::textChanged, this, [this, field](const QString& text) {
      m_values.*field = static_cast<int>(LeadingInteger(text.toStdString()));
    });
  }
  return edit;
}

QAbstractButton* CQtvrOptionsDlg::CodecButton(int codec) const { return m_codecs->button(codec); }

void CQtvrOptionsDlg::accept() {
  // Without dialog helpers, OK does nothing and the dialog stays open.
  DialogHelpers* helpers = GetDialogHelpers();
  if (!helpers) return;
  struct Field {
    QAbstractSpinBox* edit;
    int lowest, highest;
    int* value;
  };
  // The checks write into a copy. m_values changes only after all four fields pass, and the first
  // failing field stops the loop.
  QtvrOptionsModel::Values chosen = m_values;
  const Field fields[] = {
      {m_width, QtvrOptionsModel::kDegreesMin, QtvrOptionsModel::kDegreesMax, &chosen.width},
      {m_start, QtvrOptionsModel::kDegreesMin, QtvrOptionsModel::kDegreesMax, &chosen.start},
      {m_viewWidth, QtvrOptionsModel::kViewMin, QtvrOptionsModel::kViewMax, &chosen.viewWidth},
      {m_viewHeight, QtvrOptionsModel::kViewMin, QtvrOptionsModel::kViewMax, &chosen.viewHeight},
  };
  for (const Field& f : fields)
    if (!helpers->CheckIntegerRange(f.edit, f.lowest, f.highest, *f.value)) return;
  m_values = chosen;
  // The accepted values become the starting point of the next options dialog in this process.
  QtvrOptionsModel::Remember(m_values);
  QDialog::accept();
}

// The meaning and file labels start hidden, and SetErrorCode and SetMoviePath show them when they
// have text.
CQuickTimeMissingDlg::CQuickTimeMissingDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ProgramCaption());
  TieHelp(this, kHelpMovieFailure);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(kMovieFailureTitle, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* why = new QLabel(
      "The movie is a QuickTime VR panorama, the kind of file that VR panorama viewers open. It could not be "
      "written, for the reason below.",
      this);
  why->setWordWrap(true);
  layout->addWidget(why);
  auto* codeRow = new QHBoxLayout;
  codeRow->addWidget(new QLabel("Error Code:", this));
  m_code = new QLabel(this);
  m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  codeRow->addWidget(m_code, 1);
  layout->addLayout(codeRow);
  m_meaning = new QLabel(this);
  m_meaning->setWordWrap(true);
  m_meaning->hide();
  layout->addWidget(m_meaning);
  m_file = new QLabel(this);
  m_file->setWordWrap(true);
  m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_file->hide();
  layout->addWidget(m_file);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);
  m_help = buttons->button(QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Help opens the failure topic through the dialog helpers, or does nothing when there are none.
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] {
    if (DialogHelpers* helpers = GetDialogHelpers()) helpers->ShowHelp(kHelpMovieFailure);
  });
  layout->addWidget(buttons);
}

void CQuickTimeMissingDlg::SetErrorCode(int code) {
  m_code->setText(QString::number(code).left(80));
  const std::string meaning = MovieResultMeaning(code);
  m_meaning->setText(QString::fromStdString(meaning));
  // The meaning line is shown only when the code has a meaning to show.
  m_meaning->setVisible(!meaning.empty());
}

void CQuickTimeMissingDlg::SetMoviePath(const std::string& path) {
  // The same line as the command line's message.
  m_file->setText(QString::fromStdString("File: " + path));
  m_file->setVisible(!path.empty());
}

// A hidden file line reads as empty.
QString CQuickTimeMissingDlg::FileText() const { return m_file->isHidden() ? QString() : m_file->text(); }

QString CQuickTimeMissingDlg::CodeText() const { return m_code->text(); }

QString CQuickTimeMissingDlg::MeaningText() const { return m_meaning->text(); }

bool CQuickTimeMissingDlg::MeaningShown() const { return !m_meaning->isHidden(); }

// A cancelled options dialog marks the whole export as cancelled. Accepted values are copied into
// the movie settings.
bool QtPanoMovieDialogs::AskOptions(PanoMovieSettings& settings) {
  CQtvrOptionsDlg dialog(m_parent);
  if (dialog.exec() != QDialog::Accepted) {
    m_cancelled = true;
    return false;
  }
  QtvrOptionsModel::Apply(dialog.Values(), settings);
  return true;
}

void QtPanoMovieDialogs::ShowExportFailure(int code, const std::string& path) {
  // Counts every failure shown. A count above zero turns the outcome into FailureShown.
  ++m_failureShown;
  CQuickTimeMissingDlg dialog(m_parent);
  dialog.SetErrorCode(code);
  dialog.SetMoviePath(path);
  dialog.exec();
}

// QApplication keeps a stack of override cursors, so each BeginBusy needs exactly one matching
// EndBusy.
void QtPanoMovieDialogs::BeginBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtPanoMovieDialogs::EndBusy() { QApplication::restoreOverrideCursor(); }

MovieSaveOutcome SaveQuickTimeVRMovie(const PanoMovieSettings& settings, QWidget* parent,
                                      const CPanoMovieLibrary* library) {
  QtPanoMovieDialogs dialogs(parent);
  int status = 0;
  // Without a library passed in, a CPanoMovieLibrary is made for this call alone.
  if (library) {
    status = ExportQuickTimeVRMovie(*library, settings, nullptr, &dialogs);
  } else {
    const CPanoMovieLibrary own;
    status = ExportQuickTimeVRMovie(own, settings, nullptr, &dialogs);
  }
  // Checked in this order: a failing status wins over a cancel, and a cancel wins over a shown
  // failure. A success status with a cancelled dialog gives Cancelled.
  if (status != g_errorStatus.SuccessValue()) return MovieSaveOutcome::Failed;
  if (dialogs.Cancelled()) return MovieSaveOutcome::Cancelled;
  if (dialogs.FailureShown()) return MovieSaveOutcome::FailureShown;
  return MovieSaveOutcome::Written;
}

}  // namespace rovane
