/*
 * Builds the project-setup dialogs on a shared CTemplateDialog base, which names each dialog after
 * its template and ties it to that template's help context. The New Project dialog previews each
 * kind's picture and text. The Lens Wizard and Photo Stitching questions write their answers
 * straight into the project they are given, and the numbering dialog checks a typed number against
 * the project's images. DesktopShellDialogs runs each dialog modally and hands the answers back
 * through the ShellDialogs interface.
 */
#include "shell/dialogs/ProjectDialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Notifier.h"
#include "core/Project.h"
#include "shell/dialogs/EditSpin.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/Pictures.h"

namespace rovane {

namespace {

constexpr int kNewProjectTemplate = 148;
constexpr int kInfoGatheringTemplate = 202;
constexpr int kPhotoOrganizationTemplate = 323;
constexpr int kSchedulerTemplate = 140;

// A group box of radio buttons, one per label, their ids the radio indices.
QButtonGroup* AddRadioGroup(QWidget* owner, QLayout* into, const QString& title,
                            std::initializer_list<std::pair<int, const char*>> radios, int checked) {
  auto* box = new QGroupBox(title, owner);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(owner);
  int index = 0;
  for (const auto& [id, label] : radios) {
    auto* radio = new QRadioButton(QString::fromUtf8(label), box);
    radio->setObjectName(QString::number(id));
    layout->addWidget(radio);
    group->addButton(radio, index);
    if (index == checked) radio->setChecked(true);
    ++index;
  }
  into->addWidget(box);
  return group;
}

// Accepted and rejected go to the dialog's own accept and reject, so a subclass's accept override
// runs on OK.
QDialogButtonBox* AddButtons(QDialog* dialog, QLayout* into, QDialogButtonBox::StandardButtons buttons,
                             Qt::Orientation orientation = Qt::Horizontal) {
  auto* box = new QDialogButtonBox(buttons, orientation, dialog);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  into->addWidget(box);
  return box;
}

// A null picture leaves the label without a pixmap.
QLabel* MakePictureLabel(QWidget* owner, const QPixmap& picture) {
  auto* label = new QLabel(owner);
  label->setObjectName("picture");
  if (!picture.isNull()) label->setPixmap(picture);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

}  // namespace

// ------------------------------------------------------------ template dialog

CTemplateDialog::CTemplateDialog(int templateId, QWidget* parent) : QDialog(parent), m_templateId(templateId) {
  // For example "dialog148" for New Project.
  setObjectName(QString("dialog%1").arg(templateId));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Registered on each construction as well as in ShowHelp, so the page for HelpContext is present
  // however help is reached.
  AddDialogHelpPages();
  HelpService::SetContext(this, HelpContext());
}

void CTemplateDialog::ShowHelp() {
  AddDialogHelpPages();
  HelpService::Instance().ShowContext(HelpContext());
}

// Each context is kDialogHelpBase plus a template id, the same sum CTemplateDialog::HelpContext
// uses; numbering template 141 gets the image-numbering page and every other numbering template
// the photo-numbering page.
void AddDialogHelpPages() {
  HelpService& help = HelpService::Instance();
  help.AddPage(kDialogHelpBase + kNewProjectTemplate, "new-project.html");
  help.AddPage(kDialogHelpBase + kInfoGatheringTemplate, "information-gathering.html");
  help.AddPage(kDialogHelpBase + kPhotoOrganizationTemplate, "photo-organization.html");
  help.AddPage(kDialogHelpBase + kSchedulerTemplate, "scheduler.html");
  const NumberingDialogText* numbering = NumberingDialogTexts();
  for (int i = 0; i < kNumberingDialogCount; ++i)
    help.AddPage(kDialogHelpBase + numbering[i].templateId,
                 numbering[i].templateId == 141 ? "image-numbering.html" : "photo-numbering.html");
}

// ---------------------------------------------------------------- New Project

CNewProjectDlg::CNewProjectDlg(QWidget* parent) : CTemplateDialog(kNewProjectTemplate, parent) {
  setWindowTitle("New Project");
  const ProjectKindText* kinds = ProjectKindTexts();
  // Pictures are loaded once here; ShowKind only crops from these.
  for (int k = 0; k < kProjectKindCount; ++k) m_pictures[k] = LoadButtonBitmap(kinds[k].pictureId);

  // The radio column spans both rows on the left, the picture sits above the description in the
  // middle column, and the vertical buttons span both rows on the right.
  auto* layout = new QGridLayout(this);
  auto* left = new QVBoxLayout;
  auto* box = new QGroupBox("Project Types", this);
  auto* radios = new QVBoxLayout(box);
  m_group = new QButtonGroup(this);
  for (int k = 0; k < kProjectKindCount; ++k) {
    auto* radio = new QRadioButton(QString::fromUtf8(kinds[k].label), box);
    radio->setObjectName(QString::number(kinds[k].radioId));
    radios->addWidget(radio);
    m_group->addButton(radio, k);
  }
  left->addWidget(box);
  left->addStretch(1);
  layout->addLayout(left, 0, 0, 2, 1);

  m_picture = MakePictureLabel(this, {});
  m_picture->setFixedSize(kProjectPictureWidth, kProjectPictureHeight);
  layout->addWidget(m_picture, 0, 1);
  m_description = new QLabel(this);
  m_description->setObjectName("description");
  m_description->setWordWrap(true);
  m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // As wide as the picture and as tall as the longest description, so
  // nothing moves when another type is chosen.
  m_description->setFixedWidth(kProjectPictureWidth);
  // Each description is set in turn only to measure its wrapped height; ShowKind below replaces
  // the last one measured.
  int tallest = 0;
  for (int k = 0; k < kProjectKindCount; ++k) {
    m_description->setText(QString::fromUtf8(kinds[k].description));
    tallest = std::max(tallest, m_description->heightForWidth(kProjectPictureWidth));
  }
  m_description->setMinimumHeight(tallest);
  layout->addWidget(m_description, 1, 1);

  auto* buttons = new QVBoxLayout;
  QDialogButtonBox* box2 =
      AddButtons(this, buttons, QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, Qt::Vertical);
  connect(box2, &QDialogButtonBox::helpRequested, this, &CTemplateDialog::ShowHelp);
  buttons->addStretch(1);
  layout->addLayout(buttons, 0, 2, 2, 1);

  // Checked before the toggle handler is connected, so the first kind is shown by the explicit
  // ShowKind call rather than by a signal.
  m_group->button(m_kind)->setChecked(true);
  ShowKind(m_kind);
  // idToggled fires both for the button going off and for the one going on; only the latter
  // updates the preview.
  connect(m_group, &QButtonGroup::idToggled, this, [this](int kind, bool on) {
    if (on) ShowKind(kind);
  });
}

QRadioButton* CNewProjectDlg::Radio(int kind) const { return qobject_cast<QRadioButton*>(m_group->button(kind)); }

void CNewProjectDlg::ShowKind(int kind) {
  // An index outside 0 to kProjectKindCount-1 shows the first kind's description and picture.
  const int shown = kind >= 0 && kind < kProjectKindCount ? kind : 0;
  m_description->setText(QString::fromUtf8(ProjectKindTexts()[shown].description));
  m_shownPicture = ProjectKindPicture(kind);
  const QPixmap& picture = m_pictures[shown];
  // The picture's upper-left 412 x 188 pixels.
  if (picture.isNull())
    m_picture->clear();
  else
    m_picture->setPixmap(picture.copy(0, 0, kProjectPictureWidth, kProjectPictureHeight));
}

void CNewProjectDlg::accept() {
  // checkedId is the radio's position in ProjectKindTexts order, which AskNewProjectKind casts to
  // NewProjectKind.
  m_kind = m_group->checkedId();
  QDialog::accept();
}

// ------------------------------------------------------ information gathering

CInfoGatheringDlg::CInfoGatheringDlg(CProject& project, QWidget* parent)
    : CTemplateDialog(kInfoGatheringTemplate, parent), m_project(project) {
  // The project gets the two-photo, in-a-row Lens Wizard at once, so rejecting the dialog leaves
  // those values in place.
  m_project.m_arrangement = 0;
  m_project.m_type = kTypeLensWizard2;
  setWindowTitle("Information Gathering");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "The Lens Wizard needs two or three consecutive overlapping photos. Enter here the number of photos you want "
      "to use.",
      this);
  text->setWordWrap(true);
  layout->addWidget(text);
  m_countGroup =
      AddRadioGroup(this, layout, "How many photos?", {{1089, "2 photos"}, {1090, "3 photos"}}, m_photoCount);
  m_arrangementGroup = AddRadioGroup(this, layout, "How photos are organized",
                                     {{1225, "in a row"}, {1226, "in a column"}}, m_arrangement);
  AddButtons(this, layout, QDialogButtonBox::Ok);
}

void CInfoGatheringDlg::accept() {
  m_photoCount = m_countGroup->checkedId();
  m_arrangement = m_arrangementGroup->checkedId();
  m_project.m_arrangement = m_arrangement;
  // Position 1 ("3 photos") gives kTypeLensWizard3 and anything else gives kTypeLensWizard2;
  // arrangement 1 is the column that NumberingFor reads.
  m_project.m_type = m_photoCount == 1 ? kTypeLensWizard3 : kTypeLensWizard2;
  QDialog::accept();
}

CPhotoOrganizationDlg::CPhotoOrganizationDlg(CProject& project, QWidget* parent)
    : CTemplateDialog(kPhotoOrganizationTemplate, parent), m_project(project) {
  // As in the Lens Wizard questions, the row is set first and only OK replaces it.
  m_project.m_arrangement = 0;
  setWindowTitle("Information Gathering");
  auto* layout = new QVBoxLayout(this);
  m_arrangementGroup = AddRadioGroup(this, layout, "How photos are organized",
                                     {{1225, "in a row"}, {1226, "in a column"}}, m_arrangement);
  AddButtons(this, layout, QDialogButtonBox::Ok);
}

void CPhotoOrganizationDlg::accept() {
  m_arrangement = m_arrangementGroup->checkedId();
  m_project.m_arrangement = m_arrangement;
  QDialog::accept();
}

// ------------------------------------------------------------------ numbering

CNumberingDlg::CNumberingDlg(const NumberingDialogText& text, const CProject& project, int proposed, QWidget* parent)
    : CTemplateDialog(text.templateId, parent), m_number(proposed), m_text(text), m_project(project) {
  setWindowTitle(QString::fromUtf8(text.caption));
  auto* layout = new QVBoxLayout(this);
  m_picture = MakePictureLabel(this, LoadButtonBitmap(text.pictureId));
  m_picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_picture);
  auto* instructions = new QLabel(QString::fromUtf8(text.instructions), this);
  instructions->setObjectName("instructions");
  instructions->setWordWrap(true);
  layout->addWidget(instructions);
  auto* purpose = new QLabel(QString::fromUtf8(text.purpose), this);
  purpose->setObjectName("purpose");
  layout->addWidget(purpose);

  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QString::fromUtf8(text.fieldLabel), this);
  m_field = new EditSpin(this);
  m_field->setObjectName("1014");
  m_field->SetStepRange(1, text.largest);
  m_field->SetNumber(proposed);
  label->setBuddy(m_field);
  row->addWidget(label);
  row->addWidget(m_field);
  row->addStretch(1);
  layout->addLayout(row);
  QDialogButtonBox* buttons =
      AddButtons(this, layout, QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &CTemplateDialog::ShowHelp);
  // Focus and selection on the field let the user type over the proposed number straight away.
  m_field->setFocus();
  m_field->selectAll();
}

void CNumberingDlg::accept() {
  int number = 0;
  // A number outside 1 to largest returns without accepting, so the dialog stays open.
  if (!CheckIntegerRange(m_field, 1, m_text.largest, number)) return;
  // Each press of OK asks again: the user may have typed another number.
  if (m_project.FindImage(number) != -1 && !GetNotifier().AskYesNo(kNumberTakenText)) return;
  m_number = number;
  QDialog::accept();
}

// ------------------------------------------------------- the desktop's dialogs

bool DesktopShellDialogs::AskNewProjectKind(QWidget* parent, NewProjectKind& kind) {
  CNewProjectDlg dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The radio position becomes the enum value directly, so NewProjectKind must follow the order of
  // ProjectKindTexts.
  kind = static_cast<NewProjectKind>(dialog.m_kind);
  return true;
}

void DesktopShellDialogs::AskPhotoOrganisation(QWidget* parent, CProject& project) {
  CPhotoOrganizationDlg dialog(project, parent);
  // The result of exec is not read: the constructor has already written the defaults into
  // `project`, and OK overwrites them.
  dialog.exec();
}

void DesktopShellDialogs::AskInformationGathering(QWidget* parent, CProject& project) {
  CInfoGatheringDlg dialog(project, parent);
  dialog.exec();
}

bool DesktopShellDialogs::AskImageNumber(QWidget* parent, const NumberingRequest& request, int& number) {
  const NumberingDialogText* text = NumberingDialogFor(request.dialog);
  // A request naming no known numbering dialog returns false without showing anything.
  if (!text) return false;
  // Taken numbers are looked up in the global g_project, not in a project passed in.
  CNumberingDlg dialog(*text, g_project, request.proposed, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  number = dialog.m_number;
  return true;
}

}  // namespace rovane
