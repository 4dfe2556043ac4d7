/*
 * Builds the project window's overview pages and option pages, registers a maker for each template
 * id along with its help file, and looks up the hint texts by id. Each option page derives from
 * COptionsPage, whose constructor makes the body column and the hint label. A subclass constructor
 * adds its controls through AddCheck, AddRadio, AddBlending and Register, then calls Finish, which
 * places the hint row and its buttons and runs Fill to show g_project's values. User edits go
 * straight into g_project and flag the project modified through Frame(). Reset and Refresh work
 * the other way, reloading controls from g_project.
 */
#include "shell/project/OptionPages.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>
#include <map>

#include "core/Notifier.h"
#include "core/Numbers.h"
#include "core/OptionTable.h"
#include "core/Project.h"
#include "core/RunState.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageDoc.h"
#include "shell/dialogs/AutoStitchSettingsDlg.h"
#include "shell/dialogs/HelpService.h"
#include "shell/dialogs/OptionPageLogic.h"
#include "shell/dialogs/Pictures.h"
#include "shell/dialogs/ShellDialogs.h"
#include "shell/project/ProjectWindowHost.h"

namespace rovane {

// Function-local static, so there is one hooks object for the program, made on first call. A hook
// set in it, such as applyFlagLock, replaces the page's default action.
OptionPageHooks& GetOptionPageHooks() {
  static OptionPageHooks hooks;
  return hooks;
}

// The map is built once, on the first call.
QString HintText(int id) {
  static const std::map<int, const char*> texts = {
      {10554, "Images are stitched without using the flags. In the process flags will be automatically positioned "
              "appropriately."},
      {10555, "Only one flag is used as a stitching point between each pair of images. This forces the images to "
              "follow a straight line, for this reason it may give better results than the two flag option."},
      {10556, "At 0%, images are simply overlapped without blending; at 100%, the entire overlapping area is used "
              "for blending. For most uses a value between 20% and 60% is recommended."},
      {10557, "Colors of every image are adjusted to match those of the neighbor images."},
      {10558, "Anti-Aliasing removes jagged (stair-like) lines but produces less sharp images."},
      {10559, "Images are not warped. Warping is the bubble-like deformation needed to seamlessly stitch images. It "
              "depends on the specific lens used."},
      {10560, "Warping is computed by projecting the images into a sphere."},
      {10561, "Warping is computed by projecting the images into a cylinder."},
      {10562, "Blending between the left and right extremities of the panorama is necessary to visualize it "
              "seamlessly with a virtual reality viewer. For most uses a value between 20% and 60% is "
              "recommended.\n\nImportant: Set this value to 0% if you use this project to crop an image that is "
              "not a 360 degree panorama."},
      {10563, "Colors of the right extremity are adjusted to match the colors of the left extremity.\n\nImportant: "
              "Clear this box if you use this project to crop an image that is not a 360 degree panorama."},
      {10564, "Cropped image filenames are created by appending this suffix to the source image filenames."},
      {10565, "The folder (directory) where the cropped images will be located."},
      {10566, "Two flags are used as stitching points between each pair of images."},
      {10567, "Two flags are used as stitching points between each pair of images. This allows for rotation in the "
              "camera but can induce a curve in the alignment of images. Use it with care for special cases."},
      {10568, "Check this option to stitch together rows (or columns) of images that are themselves the outcome of "
              "other Orvanta Kelvaro projects."},
      {10569, "No rotation angle between the images will be allowed in the first row and/or first column. This will "
              "keep images along a straight line."},
      {10570, "By checking this option, Orvanta Kelvaro will use the lens found with the flags as a starting "
              "point to attempt to automatically find the optimal lens.\nOtherwise, the lens is computed solely "
              "based on the flag positions."},
      {10571, "To compensate for the camera lens distortion. -25 is for maximum concave (pin cushion) distortion, 0 "
              "for no distortion, and 25 is for maximum convex (barrel) distortion. Press the Help button for more "
              "information."},
      {10572, "Create a new Stock Lens using the lens settings found in this Wizard project. Stock Lenses can be "
              "used in a Photo Stitching project to stitch many photos together."},
      {10574, "Locks flags across all images. So if you move a flag in one image, the same flag will be moved "
              "across all images to the same position (if image size allows it).\nThe \"Apply flag lock now\" "
              "button immediately place flags on all images on same position as on image 1."},
  };
  // An id missing from the map gives an empty QString, so SetHint with such an id blanks the hint
  // label.
  const auto it = texts.find(id);
  return it == texts.end() ? QString() : QString::fromUtf8(it->second);
}

namespace {

// Shown by OnSaveLens when the lens it would save has a zero focal length.
const char* const kNeverRan =
    "To create a new Stock Lens you must have run this Wizard project at least once! To run this project, open the "
    "images, place the flags (stitching points) with your mouse and press the \"run\" button.";

// templateId is both the key OverviewOf matches and the id under which CPropOvervw is registered.
// picture goes to LoadButtonBitmap and into the label's object name. A non-null secondLine is
// joined to description with a space.
struct OverviewSpec {
  int templateId;
  const char* title;
  const char* description;
  const char* secondLine;
  int picture;
};

const OverviewSpec kOverviews[] = {
    {240, "Image Stitching Project",
     "Stitches small scanned parts of an image too large to fit on a scanner,\naerial or satellite photos, multiple "
     "photos of a painting, a blue print, or a map,\nmicroscope slides, medical imagery. For all cases where the "
     "camera is moved",
     "over a flat subject while kept perpendicular to it.", 231},
    {302, "Photo Stitching Project",
     "Stitches a row or a column of photos into a single panorama.\nMakes 360° panoramas.\nFor all cases where the "
     "camera is rotated on a fixed point (usually a tripod).",
     nullptr, 298},
    {319, "Lens Wizard Project",
     "Finds your camera and lens settings.\nUse this project if you want to create a \"lens\" that fits your camera "
     "for a particular group of photos. The lens created with this project can next be used in a Photo Stitching "
     "Project.",
     nullptr, 337},
    {241, "Cropping Project",
     "Crops (extracts a part of) one or many images.\nUseful for removing excess scan around source images or for "
     "finalizing a stitched image.",
     nullptr, 230},
    {286, "360° Wrapping Project",
     "Finalizes a 360° panorama.\nThe panorama must have been previously assembled with a \"Photo Stitching\" "
     "project.\nPrepares the panorama for display in a Virtual Reality Viewer.\nOnly one image is allowed in this "
     "project.",
     nullptr, 295},
};

// Linear search. An unknown id does not fail: it gets the first entry (240), so the page shows
// that entry's title, picture and text.
const OverviewSpec& OverviewOf(int templateId) {
  for (const OverviewSpec& s : kOverviews)
    if (s.templateId == templateId) return s;
  return kOverviews[0];
}

// Help file for each template id. Id 370 has a help page here but no page maker in
// RegisterOptionPages.
const struct {
  int templateId;
  const char* file;
} kHelpPages[] = {
    {240, "overview-image-stitching.html"}, {302, "overview-photo-stitching.html"},
    {319, "overview-lens-wizard.html"},     {241, "overview-cropping.html"},
    {286, "overview-360-wrapping.html"},    {244, "options-image-stitching.html"},
    {246, "options-photo-stitching.html"},  {285, "options-360-wrapping.html"},
    {247, "options-cropping.html"},         {328, "options-lens-wizard.html"},
    {371, "photo-to-360-wrapping.html"},    {370, "auto-stitch-settings.html"},
};

// The maker is a captureless lambda that allocates a new Page from the view and entry on each
// call.
template <class Page>
PageMaker MakerOf() {
  return [](CProjectView& view, const PageEntry& entry) -> CProjectPage* { return new Page(view, entry); };
}

}  // namespace

// Registers five overview makers from kOverviews, six option page makers and twelve help pages.
void RegisterOptionPages() {
  // A maker already there (a test's) stays.
  const auto add = [](int templateId, PageMaker maker) {
    // An id that already has a maker keeps it, so calling this more than once registers nothing
    // twice.
    if (!HasPageMaker(templateId)) RegisterPageMaker(templateId, std::move(maker));
  };
  for (const OverviewSpec& s : kOverviews) add(s.templateId, MakerOf<CPropOvervw>());
  add(244, MakerOf<CPropOptLin>());
  add(246, MakerOf<CPropOptOrtho>());
  add(285, MakerOf<CPropOpt360Wrapping>());
  add(247, MakerOf<CPropOptCrop>());
  add(328, MakerOf<CPropOptWizard>());
  add(371, MakerOf<CPropOpt2Ortho>());
  // Help ids are offset by 0x20000. For example, template 302 becomes 131072 + 302 = 131374.
  for (const auto& page : kHelpPages) HelpService::Instance().AddPage(0x20000 + page.templateId, page.file);
}

// ------------------------------------------------------------- overview

CPropOvervw::CPropOvervw(CProjectView& view, const PageEntry& entry) : CProjectPage(view, entry) {
  // Templates missing from kOverviews fall back to the first entry through OverviewOf.
  const OverviewSpec& s = OverviewOf(entry.templateId);
  auto* column = new QVBoxLayout(this);
  m_title = new QLabel(QString::fromUtf8(s.title), this);
  m_title->setObjectName("Control1128");
  QFont bold = m_title->font();
  bold.setBold(true);
  m_title->setFont(bold);
  column->addWidget(m_title);
  m_picture = new QLabel(this);
  // The name carries the picture number; for template 302 it is "Picture298".
  m_picture->setObjectName(QString("Picture%1").arg(s.picture));
  // The New Project dialog shows the same picture of what the type does.
  m_picture->setPixmap(LoadButtonBitmap(s.picture));
  column->addWidget(m_picture);
  // One paragraph that wraps at the page's width: the text's own line
  // breaks, and its split into two lines, were made for a narrower page and
  // left single words alone on a line.
  QString description = QString::fromUtf8(s.description);
  // For template 240, description ends with "camera is moved" and secondLine is appended after a
  // space. simplified() then turns the embedded \n breaks into single spaces.
  if (s.secondLine) description += ' ' + QString::fromUtf8(s.secondLine);
  m_description = new QLabel(description.simplified(), this);
  m_description->setObjectName("Control1114");
  m_description->setWordWrap(true);
  column->addWidget(m_description);
  column->addStretch(1);
  auto* scheduler = new QHBoxLayout;
  m_schedulerIcon = new QLabel(this);
  m_schedulerIcon->setObjectName("Control1112");
  m_schedulerIcon->setPixmap(QPixmap(":/rovane/icons/scheduler.png"));
  m_schedulerText = new QLabel(this);
  m_schedulerText->setObjectName("Control1113");
  scheduler->addWidget(m_schedulerIcon);
  scheduler->addWidget(m_schedulerText, 1);
  column->addLayout(scheduler);
  // Sets the scheduler row's first state; Refresh updates it when options change.
  ShowScheduler();
}

QString CPropOvervw::SchedulerLine(uint32_t scheduledTime) {
  // scheduledTime counts seconds since the Unix epoch. It is shown in local time, in the default
  // locale's long format.
  const QDateTime when = QDateTime::fromSecsSinceEpoch(scheduledTime);
  return "Scheduler set at: " + QLocale().toString(when, QLocale::LongFormat);
}

void CPropOvervw::ShowScheduler() {
  const bool on = g_project.m_schedulerOn != 0;
  // The text is set only while the scheduler is on. When it is off, the label keeps any old text
  // but is hidden.
  if (on) m_schedulerText->setText(SchedulerLine(g_project.m_scheduledTime));
  m_schedulerIcon->setVisible(on);
  m_schedulerText->setVisible(on);
}

// Only RefreshCode::Options is acted on; the other arguments are ignored.
void CPropOvervw::Refresh(RefreshCode code, int, int, const CRasterImage*) {
  if (code == RefreshCode::Options) ShowScheduler();
}

// ------------------------------------------------------- options pages

COptionsPage::COptionsPage(CProjectView& view, const PageEntry& entry) : CProjectPage(view, entry) {
  // The outer column gets the body with stretch 1 now, and later the hint row added by Finish.
  // m_hint is made here but laid out only in Finish.
  auto* outer = new QVBoxLayout(this);
  m_body = new QWidget(this);
  // Subclasses add their controls to this zero-margin column inside m_body.
  m_column = new QVBoxLayout(m_body);
  m_column->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_body, 1);
  m_hint = new QLabel(this);
  m_hint->setObjectName("Control1257");
  m_hint->setWordWrap(true);
  m_hint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // The hint wraps to the page's width; it never makes the page wider.
  m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The sheet asks the page before the user leaves it.
  if (QTabWidget* sheet = view.Sheet()) {
    // m_leftIndex holds the tab that was current before the change. When the sheet moves off this
    // page, the handler puts this page back, asks MayLeave, and re-applies the requested tab only
    // if allowed. m_returning makes the nested currentChanged signals return at once. Example:
    // with this page at index 2 and a click on tab 4, the sheet goes back to 2, the blending is
    // checked, then it moves to 4 and m_leftIndex becomes 4.
    connect(sheet, &QTabWidget::currentChanged, this, [this, sheet](int index) {
      if (m_returning) return;
      const int mine = sheet->indexOf(this);
      if (m_leftIndex == mine && index != mine) {
        // This page stays in front while its value is checked, so a message
        // about it shows over the field it is about.
        m_returning = true;
        sheet->setCurrentIndex(mine);
        const bool mayLeave = MayLeave();
        if (mayLeave) sheet->setCurrentIndex(index);
        m_returning = false;
        if (!mayLeave) {
          // MayLeave checks only the blending field, so focus goes back to it.
          if (m_blending) m_blending->setFocus(Qt::OtherFocusReason);
          // On refusal m_leftIndex is left unchanged, which is right because this page is current
          // again.
          return;
        }
      }
      m_leftIndex = index;
    });
    // Tracking starts from the tab that is current when the page is built.
    m_leftIndex = sheet->currentIndex();
  }
}

ProjectWindowHost& COptionsPage::Frame() const { return View().Frame(); }

// Called last in each subclass constructor, after the body controls exist. Fill, which it ends
// with, reads values into every registered control.
void COptionsPage::Finish(const QString& saveLabel) {
  auto* hintRow = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setObjectName("HintIcon");
  icon->setPixmap(QPixmap(":/rovane/icons/hint.png"));
  hintRow->addWidget(icon, 0, Qt::AlignTop);
  hintRow->addWidget(m_hint, 1);
  auto* buttons = new QVBoxLayout;
  m_saveDefaults = new QPushButton(saveLabel, this);
  m_saveDefaults->setObjectName("Control1253");
  m_reset = new QPushButton("Reset", this);
  m_reset->setObjectName("Control1254");
  buttons->addWidget(m_saveDefaults);
  buttons->addWidget(m_reset);
  buttons->addStretch(1);
  hintRow->addLayout(buttons);
  // layout() is the QVBoxLayout the constructor made with this as its parent, so the cast holds.
  static_cast<QVBoxLayout*>(layout())->addLayout(hintRow);
  connect(m_saveDefaults, &QPushButton::clicked, this, &COptionsPage::OnSaveDefaults);
  connect(m_reset, &QPushButton::clicked, this, &COptionsPage::OnReset);
  // Reserves five lines of height, so hints of different lengths do not change the row's height.
  m_hint->setMinimumHeight(m_hint->fontMetrics().lineSpacing() * 5);
  Fill();
}

// The object name is "Control" plus the id; for example, 1213 gives "Control1213". Ids only need
// to be unique within one page: 1278 appears on several pages.
void COptionsPage::Register(int id, QWidget* control) {
  control->setObjectName(QString("Control%1").arg(id));
  m_controls.emplace_back(id, control);
}

// Linear search in registration order, so the first control with a matching id wins. An
// unregistered id gives nullptr.
QWidget* COptionsPage::Control(int id) const {
  for (const auto& [i, w] : m_controls)
    if (i == id) return w;
  return nullptr;
}

void COptionsPage::SetHint(int id) { m_hint->setText(HintText(id)); }

// Focus sets the hint through eventFilter. For buttons, a click sets it too, without relying on
// focus.
void COptionsPage::HintOn(QWidget* control, int hint) {
  m_hints.emplace_back(control, hint);
  control->installEventFilter(this);
  if (auto* button = qobject_cast<QAbstractButton*>(control))
    connect(button, &QAbstractButton::clicked, this, [this, hint] { SetHint(hint); });
}

// Every pair is scanned, so a control registered twice ends with the later hint. The event is
// always passed on, never consumed.
bool COptionsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn)
    for (const auto& [object, hint] : m_hints)
      if (object == watched) SetHint(hint);
  return CProjectPage::eventFilter(watched, event);
}

// Only flags the project. The caller has already written the new value into g_project.
void COptionsPage::Modified() { Frame().SetProjectModified(true); }

// field points to an int32_t member of CProject. A click stores 1 or 0 in g_project, and m_checks
// lets Fill set each box back. The box listens to clicked rather than toggled, so Fill's
// setChecked neither writes nor marks modified.
QCheckBox* COptionsPage::AddCheck(int id, const QString& label, int32_t CProject::*field, int hint) {
  auto* box = new QCheckBox(label, m_body);
  Register(id, box);
  HintOn(box, hint);
  m_checks.emplace_back(box, field);
  connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
    g_project.*field = on ? 1 : 0;
    Modified();
  });
  m_column->addWidget(box);
  return box;
}

// The radio is neither laid out nor connected here; each caller places it and connects its clicked
// signal.
QRadioButton* COptionsPage::AddRadio(int id, const QString& label, int hint) {
  auto* radio = new QRadioButton(label, m_body);
  Register(id, radio);
  HintOn(radio, hint);
  return radio;
}

// The spin is registered as control 1213. Typing and stepping write the value through separate
// paths below.
void COptionsPage::AddBlending(const QString& label, int hint) {
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(label, m_body));
  m_blending = new PageSpin(m_body);
  Register(1213, m_blending);
  HintOn(m_blending, hint);
  HintOn(m_blending->Edit(), hint);
  m_blending->SetWidestRange(0, 100);
  row->addWidget(m_blending);
  row->addStretch(1);
  m_column->addLayout(row);
  // textEdited fires only on user typing, not on setText, so Fill does not write back. Each
  // keystroke stores BlendingFromText of the whole text.
  connect(m_blending->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    g_project.m_blending = BlendingFromText(text.toStdString());
    Modified();
  });
  // The step starts from the displayed text's leading integer, not from g_project. The result is
  // written to the edit and then stored through the same text conversion used for typing.
  connect(m_blending, &EditSpin::stepRequested, this, [this](int steps) {
    const int percent = BlendingAfterStep(static_cast<int>(LeadingInteger(m_blending->text().toStdString())), steps);
    m_blending->Edit()->setText(QString::number(percent));
    g_project.m_blending = BlendingFromText(std::to_string(percent));
    Modified();
  });
}

// A page without a blending field may always be left. The parsed percent is not used here.
bool COptionsPage::MayLeave() {
  int percent = 0;
  return !m_blending || CheckIntegerRange(m_blending, 0, 100, percent);
}

// m_blending holds its own stored form, so it is shown through BlendingPercent.
void COptionsPage::Fill() {
  for (const auto& [box, field] : m_checks) box->setChecked(g_project.*field != 0);
  if (m_blending) m_blending->Edit()->setText(QString::number(BlendingPercent(g_project.m_blending)));
}

void COptionsPage::OnSaveDefaults() { g_project.SaveOptions(); }

// ResetOptions changes g_project, Fill shows the new values, and the image views are refreshed
// with them.
void COptionsPage::OnReset() {
  g_project.ResetOptions();
  Fill();
  Modified();
  Frame().RefreshImageViews();
}

// ------------------------------------------------------ stitching pages

void CStitchingOptionsPage::AddSearchArea() {
  // The button is created but not laid out; each page puts it beside its automatic radio. It must
  // exist before SetStitchMode or Fill touch m_searchArea.
  m_searchArea = new QPushButton("search area", m_body);
  Register(1278, m_searchArea);
  connect(m_searchArea, &QPushButton::clicked, this, &CStitchingOptionsPage::OnSearchArea);
}

void CStitchingOptionsPage::OnSearchArea() {
  // The dialog edits g_project and marks the project modified through the callback.
  CAutoStitchSettingsDlg dialog(g_project, [this] { Modified(); }, this);
  dialog.exec();
}

// Only mode 0 (automatic) enables the search area button. clicked may be null, in which case focus
// is left where it is.
void CStitchingOptionsPage::SetStitchMode(int mode, QRadioButton* clicked) {
  g_project.m_autoStitch = mode;
  m_searchArea->setEnabled(mode == 0);
  Modified();
  Frame().RefreshImageViews();
  // The focus stays with the chosen radio when the page is shown again.
  if (clicked) clicked->setFocus(Qt::MouseFocusReason);
}

CPropOptLin::CPropOptLin(CProjectView& view, const PageEntry& entry) : CStitchingOptionsPage(view, entry) {
  QRadioButton* automatic = AddRadio(1220, "Automatic stitch (no flags)", 10554);
  QRadioButton* manual = AddRadio(1251, "Manual stitch with flags", 10566);
  AddSearchArea();
  auto* modes = new QHBoxLayout;
  modes->addWidget(automatic);
  modes->addWidget(m_searchArea);
  modes->addStretch(1);
  m_column->addLayout(modes);
  m_column->addWidget(manual);
  connect(automatic, &QRadioButton::clicked, this, [this, automatic] { SetStitchMode(0, automatic); });
  // The manual radio's mode value comes from ManualStitchMode and depends on m_alignImages, so
  // this radio can stand for more than one stored mode.
  connect(manual, &QRadioButton::clicked, this,
          [this, manual] { SetStitchMode(ManualStitchMode(g_project.m_alignImages != 0), manual); });
  AddBlending("Image blending (%):", 10556);
  AddCheck(1151, "Adjust colors", &CProject::m_autoColors, 10557);
  AddCheck(1273, "Anti-Aliasing", &CProject::m_antiAliasing, 10558);
  AddCheck(1121, "Source images are stitched images from a previous Kelvaro Project", &CProject::m_previousProject,
           10568);
  QCheckBox* align = AddCheck(1252, "Force first row and first column to follow a straight line",
                              &CProject::m_alignImages, 10569);
  // Connected after AddCheck's own handler, and Qt calls slots in connection order, so
  // m_alignImages already holds the new value here. A null radio keeps focus on the check box.
  connect(align, &QCheckBox::clicked, this, [this](bool on) {
    const int mode = StitchModeAfterAlign(g_project.m_autoStitch, on);
    if (mode != g_project.m_autoStitch) SetStitchMode(mode, nullptr);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Concave or convex lens distortion (-25 to 25):", m_body));
  m_distortion = new PageSpin(m_body);
  Register(1279, m_distortion);
  // Three characters fit the widest value, "-25".
  m_distortion->Edit()->setMaxLength(3);
  m_distortion->SetWidestRange(-25, 25);
  HintOn(m_distortion, 10571);
  HintOn(m_distortion->Edit(), 10571);
  row->addWidget(m_distortion);
  row->addStretch(1);
  m_column->addLayout(row);
  m_column->addStretch(1);
  // Every keystroke stores DistortionFromText of the text. editingFinished then rewrites the text
  // from the stored value, so the shown text matches what was kept.
  connect(m_distortion->Edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
    g_project.m_distortion = DistortionFromText(text.toStdString());
    Modified();
  });
  connect(m_distortion, &QAbstractSpinBox::editingFinished, this, &CPropOptLin::ShowDistortion);
  // Unlike blending, the step starts from the stored value, not from the text.
  connect(m_distortion, &EditSpin::stepRequested, this, [this](int steps) {
    g_project.m_distortion = DistortionAfterStep(g_project.m_distortion, steps);
    ShowDistortion();
    Modified();
  });
  // Mode 0 gets the automatic hint; any other value gets the manual one.
  SetHint(g_project.m_autoStitch == 0 ? 10554 : 10566);
  Finish();
}

void CPropOptLin::ShowDistortion() {
  m_distortion->Edit()->setText(QString::fromStdString(FormatInteger(g_project.m_distortion)));
}

void CPropOptLin::Fill() {
  COptionsPage::Fill();
  const bool automatic = g_project.m_autoStitch == 0;
  // Any nonzero mode checks the manual radio.
  ControlAs<QRadioButton>(automatic ? 1220 : 1251)->setChecked(true);
  m_searchArea->setEnabled(automatic);
  ShowDistortion();
}

CPropOptOrtho::CPropOptOrtho(CProjectView& view, const PageEntry& entry) : CStitchingOptionsPage(view, entry) {
  const struct {
    int id;
    const char* label;
    int hint;
  } modes[] = {{1220, "Automatic stitch (no flags)", 10554},
               {1221, "Manual stitch with 1 flag", 10555},
               {1222, "Manual stitch with 2 flags", 10567}};
  // Created first because mode 0's row places it next to the automatic radio.
  AddSearchArea();
  // The loop index is the stored mode: radio 1221 stores 1 and 1222 stores 2.
  for (int mode = 0; mode < 3; ++mode) {
    QRadioButton* radio = AddRadio(modes[mode].id, modes[mode].label, modes[mode].hint);
    connect(radio, &QRadioButton::clicked, this, [this, mode, radio] { SetStitchMode(mode, radio); });
    if (mode == 0) {
      auto* row = new QHBoxLayout;
      row->addWidget(radio);
      row->addWidget(m_searchArea);
      row->addStretch(1);
      m_column->addLayout(row);
    } else {
      m_column->addWidget(radio);
    }
  }
  AddBlending("Image blending (%):", 10556);
  AddCheck(1151, "Adjust colors", &CProject::m_autoColors, 10557);
  AddCheck(1273, "Anti-Aliasing", &CProject::m_antiAliasing, 10558);
  auto* projections = new QWidget(m_body);
  auto* projectionColumn = new QVBoxLayout(projections);
  // In line with the controls above, a little apart from them.
  projectionColumn->setContentsMargins(0, projectionColumn->spacing(), 0, 0);
  const struct {
    int id;
    const char* label;
    int hint;
  } types[] = {{1259, "No projection (no warping)", 10559}, {1176, "Spherical", 10560}, {1177, "Cylindrical", 10561}};
  for (int type = 0; type < 3; ++type) {
    QRadioButton* radio = AddRadio(types[type].id, types[type].label, types[type].hint);
    // Radios that share a parent are auto-exclusive in Qt. Reparenting them into projections keeps
    // the projection choice separate from the stitch mode radios in m_body.
    radio->setParent(projections);
    projectionColumn->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, [this, type] {
      // The loop index is the stored projection type: 0 none, 1 spherical, 2 cylindrical.
      g_project.m_projectionType = type;
      Modified();
    });
  }
  m_column->addWidget(projections);
  m_column->addStretch(1);
  const int mode = g_project.m_autoStitch;
  // Modes 1 and 2 get their own hints; any other value gets the automatic hint.
  SetHint(mode == 1 ? 10555 : mode == 2 ? 10567 : 10554);
  Finish();
}

void CPropOptOrtho::Fill() {
  COptionsPage::Fill();
  // A stored mode outside 0..2 shows the nearest radio (5 checks 1222) without changing g_project.
  const int mode = std::clamp(g_project.m_autoStitch, 0, 2);
  ControlAs<QRadioButton>(mode == 0 ? 1220 : mode == 1 ? 1221 : 1222)->setChecked(true);
  m_searchArea->setEnabled(mode == 0);
  const int ids[] = {1259, 1176, 1177};
  // A projection type outside 0..2 leaves all three radios unchecked.
  for (int type = 0; type < 3; ++type)
    ControlAs<QRadioButton>(ids[type])->setChecked(g_project.m_projectionType == type);
}

// Reuses m_autoColors and the blending value, applied to the panorama's two extremities.
CPropOpt360Wrapping::CPropOpt360Wrapping(CProjectView& view, const PageEntry& entry) : COptionsPage(view, entry) {
  AddBlending("Blend image extremities (%):", 10562);
  AddCheck(1151, "Adjust colors between extremities", &CProject::m_autoColors, 10563);
  AddCheck(1273, "Anti-Aliasing", &CProject::m_antiAliasing, 10558);
  m_column->addStretch(1);
  SetHint(10562);
  Finish();
}

CPropOptCrop::CPropOptCrop(CProjectView& view, const PageEntry& entry) : COptionsPage(view, entry) {
  m_column->addWidget(new QLabel("Suffix to append to source files:", m_body));
  m_suffix = new QLineEdit(m_body);
  // Limits typing to 50 characters for the suffix; the folder is limited to 200.
  m_suffix->setMaxLength(50);
  Register(1110, m_suffix);
  HintOn(m_suffix, 10564);
  m_column->addWidget(m_suffix);
  m_column->addWidget(
      new QLabel("Folder for resulting images (enter only if different from source images):", m_body));
  auto* folderRow = new QHBoxLayout;
  m_folder = new QLineEdit(m_body);
  m_folder->setMaxLength(200);
  Register(1153, m_folder);
  HintOn(m_folder, 10565);
  auto* browse = new QPushButton("Browse", m_body);
  Register(1111, browse);
  HintOn(browse, 10565);
  folderRow->addWidget(m_folder, 1);
  folderRow->addWidget(browse);
  m_column->addLayout(folderRow);
  AddCheck(1273, "Anti-Aliasing", &CProject::m_antiAliasing, 10558);
  QCheckBox* lock = AddCheck(1314, "Lock flags across all images", &CProject::m_flagLock, 10574);
  m_applyLock = new QPushButton("Apply flag lock now", m_body);
  // Same id as the search area and Save lens buttons on other pages; ids are per page.
  Register(1278, m_applyLock);
  auto* lockRow = new QHBoxLayout;
  lockRow->addWidget(m_applyLock);
  lockRow->addStretch(1);
  m_column->addLayout(lockRow);
  m_column->addStretch(1);
  connect(m_suffix, &QLineEdit::textEdited, this, [this](const QString& text) {
    g_project.m_suffix = text.toStdString();
    Modified();
  });
  connect(m_folder, &QLineEdit::textEdited, this, [this](const QString& text) {
    g_project.m_resultFolder = text.toStdString();
    Modified();
  });
  connect(browse, &QPushButton::clicked, this, [this] { Frame().ChooseCropFolder(); });
  // clicked(bool) feeds setEnabled directly, so the apply button follows the box. Fill sets it
  // from m_flagLock.
  connect(lock, &QCheckBox::clicked, m_applyLock, &QPushButton::setEnabled);
  connect(m_applyLock, &QPushButton::clicked, this, [this] {
    // A hook, when set, replaces LockCropFlags.
    if (const auto& hook = GetOptionPageHooks().applyFlagLock)
      hook(Frame());
    else
      Frame().LockCropFlags();
  });
  SetHint(10564);
  Finish();
}

void CPropOptCrop::Fill() {
  COptionsPage::Fill();
  m_suffix->setText(QString::fromStdString(g_project.m_suffix));
  m_folder->setText(QString::fromStdString(g_project.m_resultFolder));
  m_applyLock->setEnabled(g_project.m_flagLock != 0);
}

// Reloads only the two text fields from g_project. Check boxes and the apply button keep their
// state.
void CPropOptCrop::Refresh(RefreshCode code, int, int, const CRasterImage*) {
  if (code != RefreshCode::Options) return;
  m_suffix->setText(QString::fromStdString(g_project.m_suffix));
  m_folder->setText(QString::fromStdString(g_project.m_resultFolder));
}

CPropOptWizard::CPropOptWizard(CProjectView& view, const PageEntry& entry) : COptionsPage(view, entry) {
  AddCheck(1256, "Do lens fine tuning", &CProject::m_fineTuning, 10570);
  m_saveLens = new QPushButton("Save lens", m_body);
  Register(1278, m_saveLens);
  HintOn(m_saveLens, 10572);
  auto* row = new QHBoxLayout;
  row->addWidget(m_saveLens);
  row->addStretch(1);
  m_column->addLayout(row);
  m_column->addStretch(1);
  connect(m_saveLens, &QPushButton::clicked, this, &CPropOptWizard::OnSaveLens);
  SetHint(10570);
  Finish("Save as default options");
}

void CPropOptWizard::OnSaveLens() {
  // A run counts as active while g_stopRequested is 0. LensProjectToSave decides from this whether
  // g_project or g_runProject supplies the lens.
  const bool runActive = g_stopRequested.load() == 0;
  // The const is cast away because SaveStockLens is called on the chosen project.
  CProject& lens = const_cast<CProject&>(LensProjectToSave(g_project, g_runProject, runActive));
  // A focal length of exactly 0.0 is taken to mean the project has never run.
  if (lens.m_focalLength == 0.0) {
    GetNotifier().ShowMessage(kNeverRan, Notifier::Icon::Exclamation);
    return;
  }
  std::string name, description;
  // The dialog fills name and description. A false return, such as on cancel, saves nothing.
  if (!GetShellDialogs().SaveStockLens(this, lens, name, description)) return;
  // A file that cannot be written is told by the saving itself.
  lens.SaveStockLens(lens.Lens(), name, description);
}

// Not a COptionsPage: it has no hint row, no save or reset buttons, and no leave check.
CPropOpt2Ortho::CPropOpt2Ortho(CProjectView& view, const PageEntry& entry) : CProjectPage(view, entry) {
  auto* column = new QVBoxLayout(this);
  auto* text = new QLabel(
      "In order to use this function you must first create a resulting image. This is done by stitching together "
      "your source images.",
      this);
  text->setWordWrap(true);
  m_bring = new QPushButton(QString::fromUtf8("Bring resulting image into a 360° Wrapping project"), this);
  m_bring->setObjectName("Control1278");
  column->addWidget(text);
  column->addWidget(m_bring, 0, Qt::AlignLeft);
  column->addStretch(1);
  connect(m_bring, &QPushButton::clicked, this, [this] { View().Frame().BringResultTo360(); });
  UpdateButton();
}

void CPropOpt2Ortho::UpdateButton() {
  // Enabled while a result frame is open or a result path is stored.
  m_bring->setEnabled(View().Frame().ResultFrame() != nullptr || !g_project.m_resultPath.empty());
}

void CPropOpt2Ortho::Refresh(RefreshCode code, int, int, const CRasterImage*) {
  if (code == RefreshCode::Options) UpdateButton();
}

}  // namespace rovane
