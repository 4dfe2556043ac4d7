/*
 * Builds the lens settings page of the project view and keeps the project's lens in step with it.
 * The constructor copies the lens into member fields, builds the custom and stock groups and
 * connects the handlers; each user edit clamps its value, writes it to the member and to
 * g_project, saves just the options it touched with SavePhotoLensOptions and marks the project
 * modified. m_choice, 0 for custom and 1 for stock, decides which group is enabled, and selecting
 * a stock lens loads it into g_project by name. Fine tuning runs a lens search and copies its
 * result back.
 */
#include "shell/project/LensPage.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "core/ErrorStatus.h"
#include "core/Notifier.h"
#include "core/Numbers.h"
#include "core/Project.h"
#include "core/StockLens.h"
#include "engine/LensSearch.h"
#include "engine/ProjectRun.h"
#include "imagewin/StatusBar.h"
#include "imagewin/WaitCursor.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/project/ProjectWindowHost.h"

namespace rovane {

namespace {

// The key the page maker is registered under; the help page uses this id plus 0x20000.
constexpr int kLensPageTemplate = 324;

// Two decimals for the real fields; the same text is restored when an edit loses focus.
QString Fixed(double value) { return QString::fromStdString(FormatFixed(value, 2)); }
QString Integer(long value) { return QString::fromStdString(FormatInteger(value)); }

// The name Control<id> is what Control(id) looks up with findChild.
QPushButton* NewButton(int id, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString("Control%1").arg(id));
  return button;
}

// The names of both folders, in the order a person reads them.
QStringList SortedLensNames() {
  QStringList names;
  for (const std::string& n : StockLensNames()) names << QString::fromStdString(n);
  // Case is ignored, and names equal apart from case keep the order StockLensNames gives;
  // NewStockLens inserts by the same comparison.
  std::stable_sort(names.begin(), names.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  return names;
}

}  // namespace

// The HasPageMaker check keeps a second call from replacing the maker; the help page is added on
// every call.
void RegisterLensPage() {
  if (!HasPageMaker(kLensPageTemplate))
    RegisterPageMaker(kLensPageTemplate, [](CProjectView& view, const PageEntry& entry) -> CProjectPage* {
      return new CPropLensSettings(view, entry);
    });
  HelpService::Instance().AddPage(0x20000 + kLensPageTemplate, "lens-settings.html");
}

CPropLensSettings::CPropLensSettings(CProjectView& view, const PageEntry& entry) : CProjectPage(view, entry) {
  // m_autoFitLens 1 gives the custom choice 0 and 2 gives the stock choice 1; any other value
  // leaves a choice that checks neither radio and disables both groups and Add.
  m_choice = g_project.m_autoFitLens - 1;
  // With a stock lens the custom group shows the custom lens kept last.
  const LensParameters lens = m_choice == 1 ? g_project.LastCustomLens() : g_project.Lens();
  m_focalLength = lens.focalLength;
  m_tiltAngle = lens.tilt;
  m_distortionValue = lens.distortion;
  m_filmFormat = lens.filmFormat;
  m_fisheyeOn = lens.fisheye;

  m_customRadio = new QRadioButton("Use a Custom Lens", this);
  m_customRadio->setObjectName("Control1232");
  m_stockRadio = new QRadioButton("Use one of the Stock Lenses", this);
  m_stockRadio->setObjectName("Control1233");
  // Neither is checked for a project without a lens choice.
  m_customRadio->setAutoExclusive(false);
  m_stockRadio->setAutoExclusive(false);

  m_custom = new QGroupBox("Custom Lens", this);
  m_custom->setObjectName("Control1270");
  m_focal = NewLensSpin(1211, 1203, m_custom);
  m_focal->Edit()->setMaxLength(6);
  m_tilt = NewLensSpin(1212, 1206, m_custom);
  m_tilt->Edit()->setMaxLength(6);
  m_distortion = NewLensSpin(1224, 1279, m_custom);
  m_distortion->Edit()->setMaxLength(3);
  m_film = NewFilmFormatCombo(m_filmFormat, m_custom);
  m_fisheye = new QCheckBox(m_custom);
  m_fisheye->setObjectName("Control1207");
  m_fineTuning = NewButton(1258, "Lens fine tuning", m_custom);
  auto* grid = new QGridLayout(m_custom);
  int row = 0;
  const auto put = [&](const QString& label, QWidget* field) {
    grid->addWidget(new QLabel(label, m_custom), row, 0);
    grid->addWidget(field, row++, 1);
  };
  put("Lens focal length (mm):", m_focal);
  put("Film format:", m_film);
  put("Camera tilt angle (degrees):", m_tilt);
  put("Fisheye lens:", m_fisheye);
  put("Concave or convex distortion (-25 to 25):", m_distortion);
  // The button sits in the field column under the last row.
  grid->addWidget(m_fineTuning, row, 1);

  m_stock = new QGroupBox("Stock Lenses", this);
  m_stock->setObjectName("Control1271");
  m_list = new QListWidget(m_stock);
  m_list->setObjectName("Control1239");
  m_description = new QPlainTextEdit(m_stock);
  m_description->setObjectName("Control1244");
  m_description->setReadOnly(true);
  m_editButton = NewButton(1277, "Edit", m_stock);
  auto* stockRow = new QHBoxLayout(m_stock);
  stockRow->addWidget(m_list, 1);
  auto* described = new QVBoxLayout;
  described->addWidget(m_description, 1);
  described->addWidget(m_editButton, 0, Qt::AlignRight);
  stockRow->addLayout(described, 1);

  m_add = NewButton(1208, "Add", this);
  m_delete = NewButton(1242, "Delete", this);
  auto* column = new QVBoxLayout(this);
  column->addWidget(m_customRadio);
  column->addWidget(m_custom);
  column->addWidget(m_stockRadio);
  column->addWidget(m_stock, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_add);
  buttons->addWidget(m_delete);
  column->addLayout(buttons);

  // Filling: none of the signals below follow programmatic changes.
  ShowLensValues();
  m_customRadio->setChecked(m_choice == 0);
  m_stockRadio->setChecked(m_choice == 1);
  const QStringList names = SortedLensNames();
  // With no stock lens the stock radio stays disabled; otherwise a row is always made current, so
  // currentItem below is not null. A stored name that is not in the list selects the first row.
  if (names.isEmpty()) {
    m_stockRadio->setEnabled(false);
  } else {
    m_list->addItems(names);
    const QString active = QString::fromStdString(g_project.m_stockLensName);
    const int at = active.isEmpty() ? -1 : names.indexOf(active);
    m_list->setCurrentRow(at >= 0 ? at : 0);
    // A scratch project loads the description, so showing the selection leaves g_project's stock
    // lens as it was.
    CProject shown;
    shown.m_stockLensName = m_list->currentItem()->text().toStdString();
    shown.LoadActiveStockLens();
    m_description->setPlainText(QString::fromStdString(shown.m_stockLensDescription));
  }
  EnableControls();

  connect(m_customRadio, &QRadioButton::clicked, this, &CPropLensSettings::OnCustom);
  connect(m_stockRadio, &QRadioButton::clicked, this, &CPropLensSettings::OnStock);
  // The user's choice only: the page's own selections load what they need.
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int) {
    if (m_list->hasFocus()) LoadSelected();
  });
  // The edit keeps what was typed; only the member and the project get the clamped value, whose
  // clamp takes the fisheye setting, and the edit shows it once it loses focus.
  connect(m_focal->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_focalLength = ClampFocal(LeadingReal(text.toStdString()), m_fisheyeOn != 0);
    g_project.m_focalLength = m_focalLength;
    g_project.SavePhotoLensOptions({Option::kFocalLength});
    Modified();
  });
  // A step rewrites the edit at once, since the clamped value may differ from the text.
  connect(m_focal, &EditSpin::stepRequested, this, [this](int steps) {
    m_focalLength = ClampFocal(WholeAfterStep(m_focalLength, steps), m_fisheyeOn != 0);
    m_focal->Edit()->setText(Fixed(m_focalLength));
    g_project.m_focalLength = m_focalLength;
    g_project.SavePhotoLensOptions({Option::kFocalLength});
    Modified();
  });
  connect(m_tilt->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_tiltAngle = ClampTilt(LeadingReal(text.toStdString()));
    g_project.m_tilt = m_tiltAngle;
    g_project.SavePhotoLensOptions({Option::kTilt});
    Modified();
  });
  connect(m_tilt, &EditSpin::stepRequested, this, [this](int steps) {
    m_tiltAngle = ClampTilt(WholeAfterStep(m_tiltAngle, steps));
    m_tilt->Edit()->setText(Fixed(m_tiltAngle));
    g_project.m_tilt = m_tiltAngle;
    g_project.SavePhotoLensOptions({Option::kTilt});
    Modified();
  });
  connect(m_distortion->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_distortionValue = ClampDistortion(LeadingInteger(text.toStdString()));
    g_project.m_distortion = m_distortionValue;
    g_project.SavePhotoLensOptions({Option::kDistortion});
    Modified();
  });
  connect(m_distortion, &EditSpin::stepRequested, this, [this](int steps) {
    m_distortionValue = ClampDistortion(static_cast<long>(m_distortionValue) + steps);
    m_distortion->Edit()->setText(Integer(m_distortionValue));
    g_project.m_distortion = m_distortionValue;
    g_project.SavePhotoLensOptions({Option::kDistortion});
    Modified();
  });
  // The focal length stays as typed: the film only names the frame.
  connect(m_film, &QComboBox::activated, this, [this](int format) {
    // An index below 0 selects nothing and is ignored.
    if (format < 0) return;
    m_filmFormat = format;
    g_project.m_filmFormat = format;
    g_project.SavePhotoLensOptions({Option::kFilmFormat});
    Modified();
  });
  // Turning fisheye on re-clamps the focal length to the fisheye range and shows it; turning it
  // off keeps the length. Both options are saved either way.
  connect(m_fisheye, &QCheckBox::clicked, this, [this](bool on) {
    m_fisheyeOn = on ? 1 : 0;
    g_project.m_fisheye = m_fisheyeOn;
    if (on) {
      m_focalLength = ClampFocal(m_focalLength, true);
      m_focal->Edit()->setText(Fixed(m_focalLength));
      g_project.m_focalLength = m_focalLength;
    }
    g_project.SavePhotoLensOptions({Option::kFisheye, Option::kFocalLength});
    Modified();
  });
  // The filter rewrites each edit with its stored value on focus out.
  for (QLineEdit* edit : {m_focal->Edit(), m_tilt->Edit(), m_distortion->Edit()}) edit->installEventFilter(this);
  connect(m_fineTuning, &QPushButton::clicked, this, &CPropLensSettings::OnFineTuning);
  connect(m_add, &QPushButton::clicked, this, &CPropLensSettings::OnAdd);
  connect(m_editButton, &QPushButton::clicked, this, &CPropLensSettings::OnEdit);
  connect(m_delete, &QPushButton::clicked, this, &CPropLensSettings::OnDelete);
  // A run starting or ending while the page is shown.
  View().Frame().WatchCommandStates(this, [this] { UpdateFineTuning(); });
}

// Finds a child by its Control<id> name; null when no child has that id.
QWidget* CPropLensSettings::Control(int id) const { return findChild<QWidget*>(QString("Control%1").arg(id)); }

// Writes the members into the controls; none of the connected signals fire on these calls, so
// nothing is saved again. Used when building the page and after fine tuning.
void CPropLensSettings::ShowLensValues() {
  m_focal->Edit()->setText(Fixed(m_focalLength));
  m_tilt->Edit()->setText(Fixed(m_tiltAngle));
  m_distortion->Edit()->setText(Integer(m_distortionValue));
  m_film->setCurrentIndex(m_filmFormat);
  m_fisheye->setChecked(m_fisheyeOn != 0);
}

// With no choice both groups and Add are disabled; Delete is enabled only with the stock choice.
// Fine tuning follows the run state instead.
void CPropLensSettings::EnableControls() {
  const bool custom = m_choice == 0;
  const bool stock = m_choice == 1;
  m_custom->setEnabled(custom);
  m_stock->setEnabled(stock);
  m_add->setEnabled(custom || stock);
  m_delete->setEnabled(stock);
  UpdateFineTuning();
}

void CPropLensSettings::UpdateFineTuning() {
  // The search rewrites the working copy that a run reads.
  m_fineTuning->setEnabled(!View().Frame().Runs().IsRunActive());
}

// The button is rechecked each time the page is shown.
void CPropLensSettings::showEvent(QShowEvent* event) {
  UpdateFineTuning();
  CProjectPage::showEvent(event);
}

// On focus out each edit is rewritten from its clamped member, e.g. a typed 35.5 shows as 35.50;
// the event still goes on to the base filter.
bool CPropLensSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == m_focal->Edit()) m_focal->Edit()->setText(Fixed(m_focalLength));
    if (watched == m_tilt->Edit()) m_tilt->Edit()->setText(Fixed(m_tiltAngle));
    if (watched == m_distortion->Edit()) m_distortion->Edit()->setText(Integer(m_distortionValue));
  }
  return CProjectPage::eventFilter(watched, event);
}

void CPropLensSettings::Modified() { View().Frame().SetProjectModified(true); }

// The radios are not auto-exclusive, so both are set by hand; all lens options are saved, the
// active stock lens included.
void CPropLensSettings::OnCustom() {
  m_choice = 0;
  m_customRadio->setChecked(true);
  m_stockRadio->setChecked(false);
  EnableControls();
  // The whole custom lens: a stock lens's distortion and misalignment must
  // not linger in it.
  g_project.m_autoFitLens = 1;
  g_project.SetLens({m_focalLength, m_tiltAngle, 0.0, 0.0, m_filmFormat, m_fisheyeOn, m_distortionValue});
  g_project.SavePhotoLensOptions({Option::kFocalLength, Option::kTilt, Option::kDistortion, Option::kFilmFormat,
                                  Option::kFisheye, Option::kAutoFitLens, Option::kActiveStockLens});
  Modified();
}

// With no current item the stored stock lens name stays as it was.
void CPropLensSettings::OnStock() {
  m_choice = 1;
  m_stockRadio->setChecked(true);
  m_customRadio->setChecked(false);
  EnableControls();
  g_project.m_autoFitLens = 2;
  // The settings keep the custom lens: only the choice and the name change.
  if (QListWidgetItem* item = m_list->currentItem()) g_project.m_stockLensName = item->text().toStdString();
  g_project.LoadActiveStockLens();
  m_description->setPlainText(QString::fromStdString(g_project.m_stockLensDescription));
  g_project.SavePhotoLensOptions({Option::kAutoFitLens, Option::kActiveStockLens});
  Modified();
}

// Called only while the list has focus; only the active-stock-lens option is saved, as the name
// chose the lens.
void CPropLensSettings::LoadSelected() {
  QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  g_project.m_stockLensName = item->text().toStdString();
  g_project.LoadActiveStockLens();
  m_description->setPlainText(QString::fromStdString(g_project.m_stockLensDescription));
  g_project.SavePhotoLensOptions({Option::kActiveStockLens});
  // The project's lens changed.
  Modified();
}

// Needs the project's first two images to be #1 and #2; the button is also disabled during a run,
// and the guard covers a call that gets through. The wait cursor ends with the search, before
// progress is cleared and any error reported, and on failure nothing on the page changes. On
// success the focal length, tilt, film and fisheye of g_runProject go to the members and
// g_project; distortion stays.
void CPropLensSettings::OnFineTuning() {
  ProjectWindowHost& frame = View().Frame();
  if (frame.Runs().IsRunActive()) return;
  const bool images =
      g_project.GetImageCount() >= 2 && g_project.GetImage(0)->m_number == 1 && g_project.GetImage(1)->m_number == 2;
  if (!images) {
    GetNotifier().ShowMessage(
        "Orvanta Kelvaro needs some source images in order to do lens fine tuning.\nGo in the\"Images\" tab of "
        "the project manager and add at least two images (#1 and #2) in this project.",
        Notifier::Icon::Exclamation);
    return;
  }
  int result;
  {
    WaitCursor wait;
    result = RunLensFineTuning(frame.Runs(), &frame.RunMessageSink(), frame.ImageBitmaps());
  }
  frame.StatusBar().ClearProgress();
  if (result != g_errorStatus.SuccessValue()) {
    g_errorStatus.Report();
    return;
  }
  m_focalLength = g_runProject.m_focalLength;
  m_tiltAngle = g_runProject.m_tilt;
  m_filmFormat = g_runProject.m_filmFormat;
  m_fisheyeOn = g_runProject.m_fisheye;
  g_project.m_focalLength = m_focalLength;
  g_project.m_tilt = m_tiltAngle;
  g_project.m_filmFormat = m_filmFormat;
  g_project.m_fisheye = m_fisheyeOn;
  ShowLensValues();
  Modified();
}

// Exact match; when several items share the name, the last of them ends current.
void CPropLensSettings::SelectName(const QString& name) {
  for (int i = 0; i < m_list->count(); ++i)
    if (m_list->item(i)->text() == name) m_list->setCurrentRow(i);
}

// The project's lens and active name are kept before the dialog and put back unless the stock
// choice is on, saved or not. A saved name replaces every item of that name and goes in before the
// first name not below it ignoring case, e.g. Beta between Alpha and delta.
void CPropLensSettings::NewStockLens(bool edit) {
  // Saving makes the new lens the project's; with the custom choice the
  // project keeps its custom lens.
  const LensParameters lens = g_project.Lens();
  const std::string activeName = g_project.m_stockLensName;
  const std::string activeDescription = g_project.m_stockLensDescription;
  CNewStockLensDlg dialog(g_project, this);
  if (edit) {
    if (QListWidgetItem* item = m_list->currentItem()) dialog.SetName(item->text());
    dialog.SetDescription(m_description->toPlainText());
  }
  const bool saved = dialog.exec() == QDialog::Accepted;
  if (m_choice != 1) {
    g_project.SetLens(lens);
    g_project.m_stockLensName = activeName;
    g_project.m_stockLensDescription = activeDescription;
  }
  if (!saved) return;
  const QString name = dialog.Name();
  for (int i = m_list->count() - 1; i >= 0; --i)
    if (m_list->item(i)->text() == name) delete m_list->takeItem(i);
  // In reading order, as the list was filled.
  int at = 0;
  while (at < m_list->count() && m_list->item(at)->text().compare(name, Qt::CaseInsensitive) < 0) ++at;
  m_list->insertItem(at, name);
  m_list->setCurrentRow(at);
  m_description->setPlainText(dialog.Description());
  // The list is no longer empty, so the stock choice can be made.
  m_stockRadio->setEnabled(true);
  if (m_choice == 1) {
    g_project.m_stockLensName = name.toStdString();
    g_project.LoadActiveStockLens();
    Modified();
  }
  g_project.SavePhotoLensOptions({Option::kActiveStockLens});
}

void CPropLensSettings::OnAdd() { NewStockLens(false); }
void CPropLensSettings::OnEdit() { NewStockLens(true); }

// Only a lens in the user's folder can be deleted. The item goes only when no lens file of that
// name is left; a failure still reselects and saves below.
void CPropLensSettings::OnDelete() {
  const int row = m_list->currentRow();
  if (row < 0) return;
  const QString name = m_list->item(row)->text();
  const std::string lens = name.toStdString();
  const bool users = std::filesystem::exists(UserStockLensPath(lens));
  if (!users || !DeleteStockLens(lens)) {
    // A shipped lens, or a folder that may not be written: it stays.
    GetNotifier().ShowMessage("Unable to delete the lens file.", Notifier::Icon::Exclamation);
  } else if (FindStockLensFile(lens).empty()) {
    delete m_list->takeItem(row);
  }
  // A shipped lens of that name that the user's hid stays listed.
  if (m_list->count() > 0) {
    // If the name is still at its row, the row stays; otherwise the previous row, or 0. Deleting
    // row 3 of 5 leaves 4 items whose row 3 has another name, so row 2 becomes current.
    const int stays = m_list->item(std::min(row, m_list->count() - 1))->text() == name ? row : std::max(row - 1, 0);
    m_list->setCurrentRow(stays);
    g_project.m_stockLensName = m_list->currentItem()->text().toStdString();
    g_project.LoadActiveStockLens();
    m_description->setPlainText(QString::fromStdString(g_project.m_stockLensDescription));
  } else {
    // No stock lens is left, so the page falls back to the custom choice and disables the stock
    // radio.
    g_project.m_stockLensName.clear();
    g_project.m_stockLensDescription.clear();
    m_description->clear();
    m_choice = 0;
    g_project.m_autoFitLens = 1;
    m_customRadio->setChecked(true);
    m_stockRadio->setChecked(false);
    m_stockRadio->setEnabled(false);
    EnableControls();
  }
  Modified();
  g_project.SavePhotoLensOptions({Option::kActiveStockLens});
}

}  // namespace rovane
