// Every dialog, page and message box the program shows, opened the way a
// person opens it through the main window, at the default font and at 1.25
// and 1.5 times its size: each text fits its widget, each number field its
// widest allowed number, each widget lies inside its window and each window
// inside the screen, wide enough for its title.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Project.h"
#include "core/StockLens.h"
#include "engine/PanoMovie.h"
#include "imagewin/ImagePrinting.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/NumberField.h"
#include "imagewin/QtNotifier.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/WindowFit.h"
#include "shell/DesktopFixture.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/dialogs/ShellDialogHelpers.h"
#include "shell/dialogs/WorkingFolder.h"
#include "shell/project/OptionPages.h"
#include "shell/project/ProjectWindow.h"
#include "shell/scan/ScanCommands.h"
#include "support/ScannerTestConfig.h"
#include "tests/engine/LensPhotos.h"

namespace rovane::test {
namespace {

// True when the edit line shows `text` whole at its font: the room the style
// gives the line's contents, less its text margins and the two pixels a line
// edit keeps on each side of its text.
bool FieldShows(const QLineEdit* edit, const QString& text) {
  // A null edit counts as not showing the text, so the spin box overload can pass on whatever
  // findChild returns and a field without an inner edit is reported instead of dereferenced.
  if (!edit) return false;
  // The option is built the way a line edit builds it to paint itself, so subElementRect returns
  // the rectangle the edit really draws text into; a framed edit loses the frame width on each
  // side.
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = edit->rect();
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.state |= QStyle::State_Sunken;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
  const QMargins margins = edit->textMargins();
  // For example, contents 100 pixels wide with text margins of 3 and 3 leave 100 - 3 - 3 - 4 = 90
  // pixels: a 90-pixel text fits, a 91-pixel one is reported.
  return edit->fontMetrics().horizontalAdvance(text) <= contents.width() - margins.left() - margins.right() - 2 * 2;
}
bool FieldShows(const QAbstractSpinBox* field, const QString& text) {
  // A spin box draws its number in an inner QLineEdit, so the measurement is made on that child.
  return field && FieldShows(field->findChild<QLineEdit*>(), text);
}

std::string Name(const QWidget* w) {
  // The name is for failure messages: the class, then the object name if it has one, then the
  // visible text of a label (cut to its first 40 characters), a button or a group box title.
  std::string name = w->metaObject()->className();
  if (!w->objectName().isEmpty()) name += " '" + w->objectName().toStdString() + "'";
  if (auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().left(40).toStdString() + "\"";
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) name += " \"" + b->text().toStdString() + "\"";
  if (auto* g = qobject_cast<const QGroupBox*>(w)) name += " \"" + g->title().toStdString() + "\"";
  return name;
}

// Inside a scrolling widget a child may lie outside what is shown.
bool InsideScrollingWidget(const QWidget* w, const QWidget* window) {
  // The walk stops at `window` itself, so a scroll area that holds the whole window from above
  // never excuses its children; spin boxes and combo boxes count because their inner parts may be
  // clipped on purpose.
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QAbstractSpinBox*>(p) ||
        qobject_cast<const QComboBox*>(p))
      return true;
  return false;
}

// What a label shows on one line: the mnemonic marks are not drawn.
QString Shown(const QLabel* l) {
  QString text = l->text();
  // Only a label with a buddy turns "&" into an underline. The pattern removes each "&" not
  // followed by another, so "&Name" becomes "Name" and "A&&B" becomes "A&B".
  if (l->buddy()) text.remove(QRegularExpression("&(?!&)"));
  return text;
}

// Everything in `window` that a person could not read or use whole.
std::vector<std::string> LayoutProblems(QWidget& window) {
  std::vector<std::string> problems;
  const std::string where = window.windowTitle().toStdString() + ": ";
  // findChildren is recursive, so every descendant is checked, not just the direct children.
  for (QWidget* c : window.findChildren<QWidget*>()) {
    // Hidden widgets, separate windows such as popups, and anything a scrolling widget may clip
    // are left out.
    if (!c->isVisibleTo(&window) || c->isWindow() || InsideScrollingWidget(c, &window)) continue;
    // The child's rectangle in window coordinates, so one containment test covers every level of
    // nesting.
    const QRect place(c->mapTo(&window, QPoint()), c->size());
    if (!window.rect().contains(place)) problems.push_back(where + Name(c) + " lies outside its window");
    if (auto* l = qobject_cast<QLabel*>(c)) {
      // Rich text is skipped because measuring its raw markup would count the tags as text.
      if (l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
      // The default indent of -1 means automatic, so negative indents are clamped to zero rather
      // than widening the room.
      const int room = l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
      if (l->wordWrap()) {
        // heightForWidth at the label's present width gives the height its wrapped text needs;
        // anything taller than the label means the last lines are cut.
        if (l->heightForWidth(l->width()) > l->height()) problems.push_back(where + Name(c) + " is cut at the bottom");
      } else {
        // An unwrapped label is measured line by line, with its mnemonic marks removed first.
        for (const QString& line : Shown(l).split('\n'))
          if (l->fontMetrics().horizontalAdvance(line) > room)
            problems.push_back(where + Name(c) + " does not show \"" + line.toStdString() + "\" whole");
      }
    } else if (qobject_cast<QPushButton*>(c) || qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c)) {
      // A button's size hint holds its text plus its indicator and padding, so a narrower button
      // cannot show the whole text.
      if (c->sizeHint().width() > c->width()) problems.push_back(where + Name(c) + " cuts its text");
    } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
      // An untitled group box has nothing to cut, so only titled ones are measured.
      if (!g->title().isEmpty() && g->minimumSizeHint().width() > g->width())
        problems.push_back(where + Name(c) + " cuts its title");
    } else if (auto* f = qobject_cast<NumberField*>(c)) {
      // NumberField is checked against its own WidestText, the widest number it accepts.
      if (!FieldShows(f, f->WidestText()))
        problems.push_back(where + Name(c) + " does not show \"" + f->WidestText().toStdString() + "\"");
    } else if (auto* s = qobject_cast<QSpinBox*>(c)) {
      // A plain spin box is checked at both ends of its range; for -100 to 1000 the texts "-100"
      // and "1000" must both fit.
      for (int v : {s->minimum(), s->maximum()})
        if (!FieldShows(s, QString::number(v)))
          problems.push_back(where + Name(c) + " does not show " + std::to_string(v));
    } else if (auto* e = qobject_cast<QLineEdit*>(c)) {
      // A plain line edit is checked only when it carries a "widestText" property; without one
      // nothing is known of what it must hold.
      const QString widest = e->property("widestText").toString();
      if (!widest.isEmpty() && !FieldShows(e, widest))
        problems.push_back(where + Name(c) + " does not show \"" + widest.toStdString() + "\"");
    } else if (auto* tabs = qobject_cast<QTabBar*>(c)) {
      // A tab bar narrower than its size hint leaves some tabs scrolled out of sight.
      if (tabs->sizeHint().width() > tabs->width()) problems.push_back(where + Name(c) + " hides some of its tabs");
    } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
      if (combo->minimumSizeHint().width() > combo->width()) problems.push_back(where + Name(c) + " cuts its items");
    }
  }
  // Only a top-level window is checked against its title and the screen; a project page passed in
  // by LookAtWidget skips this part.
  if (window.isWindow()) {
    if (window.width() < TitleBarWidth(&window)) problems.push_back(where + "the window is narrower than its title");
    // The available geometry leaves out the desktop's panels, and the frame geometry includes the
    // title bar, so the whole window must fit where a person can reach it.
    const QRect screen = window.screen()->availableGeometry();
    if (!screen.contains(window.frameGeometry()))
      problems.push_back(
          where + "the window lies outside the screen: " + QDebug::toString(window.frameGeometry()).toStdString() +
          " in " + QDebug::toString(screen).toStdString());
  }
  return problems;
}

// Picks the project kind of radio `id` in the New Project dialog.
void Choose(QDialog& d, int id) {
  // The New Project dialog names its radios by their numeric id.
  auto* radio = d.findChild<QRadioButton*>(QString::number(id));
  ASSERT_NE(radio, nullptr) << id;
  radio->click();
  // Accepting after the click closes the dialog with that kind chosen.
  d.accept();
}

// The numbering dialogs and the organisation questions are the real ones;
// the project's kind comes from the script.
class LayoutDialogs : public ScriptedShellDialogs {
 public:
  // The photo organisation question is not shown; the arrangement the test set is applied to the
  // project.
  void AskPhotoOrganisation(QWidget*, CProject& project) override { project.m_arrangement = arrangement; }
  void AskInformationGathering(QWidget*, CProject& project) override {
    // The information gathering question is answered with the type and arrangement the test set.
    project.m_type = lensWizardType;
    project.m_arrangement = arrangement;
  }
  bool AskImageNumber(QWidget* parent, const NumberingRequest& request, int& number) override {
    // Each numbering request is kept, so a test can check which numbering dialog was asked for.
    asked.push_back(request);
    // With realNumbering off the script answers, and no modal dialog needs a queued answer.
    if (!realNumbering) return ScriptedShellDialogs::AskImageNumber(parent, request, number);
    return real.AskImageNumber(parent, request, number);
  }
  // The arrangement handed to the project by the two organisation answers.
  int arrangement = 0;
  bool realNumbering = true;
  // The real dialogs, used for numbering and also installed whole with
  // SetShellDialogs(&m_dialogs.real) when a test needs the program's own New Project or
  // organisation dialogs.
  DesktopShellDialogs real;
};

// With ROVANE_SCREENSHOTS naming a folder, each window looked at is saved
// there as a picture, for a person to look at.
void SaveShot(QWidget& w, const std::string& what, double scale) {
  const QString folder = qEnvironmentVariable("ROVANE_SCREENSHOTS");
  // Without the variable nothing is saved, so the walk runs the same with or without pictures.
  if (folder.isEmpty()) return;
  // The default font adds no suffix; 1.25 gives, for example, "about-x1.25".
  QString name = QString::fromStdString(what) + (scale == 1.0 ? QString() : QString("-x%1").arg(scale));
  // Each run of characters other than letters, digits, dots and dashes becomes one underscore, so
  // "numbering 141" is saved as "numbering_141.png".
  name.replace(QRegularExpression("[^A-Za-z0-9.-]+"), "_");
  w.grab().save(folder + "/" + name + ".png");
}

// The parameter scales the application font: 1.0, 1.25 or 1.5.
class LayoutWalk : public DesktopTest, public ::testing::WithParamInterface<double> {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // The font is kept before it changes, so TearDown can put it back for the tests that follow.
    m_font = QApplication::font();
    QFont larger = m_font;
    // A 10-point font becomes 12.5 points at 1.25 and 15 points at 1.5.
    larger.setPointSizeF(m_font.pointSizeF() * GetParam());
    QApplication::setFont(larger);
    // These dialogs are installed, and the font set, before Start, so everything the program
    // builds at start has them.
    SetShellDialogs(&m_dialogs);
    ASSERT_EQ(Start(), -1);
  }
  void TearDown() override {
    SetShellDialogs(&dialogs);
    DesktopTest::TearDown();
    // The font is restored after the fixture's teardown, once the program's windows are gone.
    QApplication::setFont(m_font);
  }

  // The next modal dialog is looked at, then closed with Cancel, or with OK
  // so that what follows it is shown too.
  void LookAtNext(const std::string& what, bool accept = false) {
    // `what` and `accept` are copied into the answer because it runs later, when the dialog shows,
    // after LookAtNext has returned.
    AnswerNextModal([this, what, accept](QDialog& d) {
      m_seen.push_back(what);
      // Pending layout requests are handled before measuring, so widgets have their final sizes.
      QApplication::processEvents();
      for (const std::string& p : LayoutProblems(d)) m_problems.push_back(what + ": " + p);
      SaveShot(d, what, GetParam());
      if (accept)
        d.accept();
      else
        d.reject();
    });
  }
  void LookAtNextAndAccept(const std::string& what) { LookAtNext(what, true); }

  // An Image Stitching project with one image, its window the active one.
  void OneImageWindowActive() {
    // With the numbering scripted, adding the image needs no queued answer.
    m_dialogs.realNumbering = false;
    NewProject(NewProjectKind::ImageStitching);
    AddImages({MakeImage("one.bmp", 300, 200)});
    ASSERT_EQ(frame().ImageDocuments().size(), 1u);
    frame().MdiArea()->setActiveSubWindow(frame().ImageDocuments()[0]->Frame());
    // The command states are updated at once, so the commands run next see the image window as
    // active.
    frame().UpdateCommandStates();
  }
  // `w` is looked at; `shown`, which holds it, is the picture saved.
  void LookAtWidget(const std::string& what, QWidget& w, QWidget& shown) {
    m_seen.push_back(what);
    for (const std::string& p : LayoutProblems(w)) m_problems.push_back(what + ": " + p);
    SaveShot(shown, what, GetParam());
  }
  void ExpectAllReadable() {
    // No pending answers means every dialog a test queued an answer for did show.
    EXPECT_EQ(PendingModalAnswers(), 0);
    for (const std::string& p : m_problems) ADD_FAILURE() << p;
  }

  QFont m_font;
  // As the program's start installs them: the image windows' dialogs check
  // their numbers and open help through these.
  ShellDialogHelpers m_helpers;
  LayoutDialogs m_dialogs;
  std::vector<std::string> m_seen;
  std::vector<std::string> m_problems;
};

TEST_P(LayoutWalk, DialogsOfTheMainWindow) {
  LookAtNext("about");
  frame().RunCommand(kCmdAbout);
  // The real dialogs are installed only for this command, so the New Project dialog itself shows;
  // the script is back for the project that follows.
  SetShellDialogs(&m_dialogs.real);
  LookAtNext("new project");
  frame().RunCommand(kCmdNewProject);
  SetShellDialogs(&m_dialogs);
  NewProject(NewProjectKind::ImageStitching);
  LookAtNext("scheduler");
  frame().RunCommand(kCmdScheduler);
  EXPECT_EQ(m_seen, (std::vector<std::string>{"about", "new project", "scheduler"}));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheNewProjectDialogKeepsItsPlacesWhateverTheType) {
  SetShellDialogs(&m_dialogs.real);
  std::vector<std::string> moved;
  // The answer records every visible child's rectangle plus the dialog's own geometry, then
  // compares them after each choice.
  AnswerNextModal([&moved](QDialog& d) {
    auto* picture = d.findChild<QLabel*>("description");
    ASSERT_NE(picture, nullptr);
    const auto places = [&d] {
      std::vector<QRect> r;
      for (QWidget* w : d.findChildren<QWidget*>())
        if (w->isVisible()) r.push_back(QRect(w->mapTo(&d, QPoint()), w->size()));
      r.push_back(d.geometry());
      return r;
    };
    const std::vector<QRect> first = places();
    for (int id : {1185, 1010, 1228, 1056, 1008}) {
      auto* radio = d.findChild<QRadioButton*>(QString::number(id));
      ASSERT_NE(radio, nullptr);
      radio->click();
      QApplication::processEvents();
      // Any change to any rectangle records that radio's text.
      if (places() != first) moved.push_back(radio->text().toStdString());
    }
    d.reject();
  });
  frame().RunCommand(kCmdNewProject);
  EXPECT_TRUE(moved.empty()) << "moved after choosing " << moved.front();
  ExpectAllReadable();
}

TEST_P(LayoutWalk, PagesWithoutNeedlessScrollingBreaksOrIndents) {
  m_dialogs.realNumbering = false;
  NewProject(NewProjectKind::ImageStitching);
  CProjectView& view = *frame().ProjectView();
  // Each page is made current first: a scroll bar on a hidden page is never visible, so the check
  // would pass without looking.
  for (int i = 0; i < view.Sheet()->count(); ++i) {
    view.Sheet()->setCurrentIndex(i);
    ProcessEventsFor(5);
    QWidget* page = view.Sheet()->widget(i);
    // The overview's description is one paragraph wrapped at the page's width.
    if (auto* description = page->findChild<QLabel*>("Control1114")) {
      EXPECT_FALSE(description->text().contains('\n')) << description->text().toStdString();
    }
    // The image list scrolls down only.
    if (auto* list = page->findChild<QAbstractScrollArea*>("SourceImageList")) {
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    }
  }
  // An image with a long file name must still list without a sideways scroll bar.
  AddImages({MakeImage("wide-name-of-an-image.bmp", 300, 100)});
  for (int i = 0; i < view.Sheet()->count(); ++i) {
    if (auto* list = view.Sheet()->widget(i)->findChild<QAbstractScrollArea*>("SourceImageList")) {
      view.Sheet()->setCurrentIndex(i);
      ProcessEventsFor(5);
      EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    }
  }
  // The project is marked unmodified, so closing it meets no unsaved changes.
  frame().SetProjectModified(false);
  frame().RunCommand(kCmdCloseProject);

  // Photo Stitching's projection choices stand in line with the checks above them.
  m_dialogs.kind = NewProjectKind::PhotoStitching;
  // The kind comes from the script, so no dialog is shown.
  frame().RunCommand(kCmdNewProject);
  CProjectView& photos = *frame().ProjectView();
  for (int i = 0; i < photos.Sheet()->count(); ++i) {
    QWidget* page = photos.Sheet()->widget(i);
    auto* check = page->findChild<QCheckBox*>("Control1151");
    auto* radio = page->findChild<QRadioButton*>("Control1176");
    // Only a page holding both widgets is checked; the others are skipped.
    if (!check || !radio) continue;
    photos.Sheet()->setCurrentIndex(i);
    ProcessEventsFor(5);
    EXPECT_EQ(radio->mapTo(page, QPoint()).x(), check->mapTo(page, QPoint()).x());
  }
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheOrganisationQuestions) {
  SetShellDialogs(&m_dialogs.real);
  // Photo Stitching asks how the photos lie; the Lens Wizard asks more.
  AnswerNextModal([](QDialog& d) { Choose(d, 1185); });
  LookAtNext("photo organisation");
  frame().RunCommand(kCmdNewProject);
  ASSERT_NE(frame().ProjectFrame(), nullptr);
  frame().RunCommand(kCmdCloseProject);
  AnswerNextModal([](QDialog& d) { Choose(d, 1228); });
  LookAtNext("information gathering");
  frame().RunCommand(kCmdNewProject);
  EXPECT_EQ(m_seen.size(), 2u);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, EveryNumberingDialog) {
  const struct {
    NewProjectKind kind;
    // `dialog` is the id the numbering request is expected to carry for that kind and arrangement.
    int lensWizardType, arrangement, dialog;
  } cases[] = {
      {NewProjectKind::ImageStitching, 0, 0, 141},
      {NewProjectKind::PhotoStitching, 0, 0, 326},
      {NewProjectKind::PhotoStitching, 0, 1, 329},
      {NewProjectKind::LensWizard, kTypeLensWizard2, 0, 204},
      {NewProjectKind::LensWizard, kTypeLensWizard2, 1, 330},
      {NewProjectKind::LensWizard, kTypeLensWizard3, 0, 220},
      {NewProjectKind::LensWizard, kTypeLensWizard3, 1, 331},
  };
  const std::string image = MakeImage("one.bmp");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    m_dialogs.lensWizardType = c.lensWizardType;
    m_dialogs.arrangement = c.arrangement;
    m_dialogs.kind = c.kind;
    frame().RunCommand(kCmdNewProject);
    // Cleared after the new project, so only requests made by adding the image are counted.
    m_dialogs.asked.clear();
    LookAtNext("numbering " + std::to_string(c.dialog));
    AddImages({image});
    // Exactly one numbering question for the one image added.
    ASSERT_EQ(m_dialogs.asked.size(), 1u);
    EXPECT_EQ(m_dialogs.asked[0].dialog, c.dialog);
    frame().RunCommand(kCmdCloseProject);
  }
  EXPECT_EQ(m_seen.size(), std::size(cases));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, EveryPageOfEveryProjectType) {
  for (NewProjectKind kind : {NewProjectKind::ImageStitching, NewProjectKind::PhotoStitching,
                              NewProjectKind::Wrapping360, NewProjectKind::LensWizard, NewProjectKind::Cropping}) {
    m_dialogs.kind = kind;
    frame().RunCommand(kCmdNewProject);
    CProjectView& view = *frame().ProjectView();
    for (int i = 0; i < view.Sheet()->count(); ++i) {
      view.Sheet()->setCurrentIndex(i);
      ProcessEventsFor(5);
      QWidget* page = view.Sheet()->widget(i);
      // Each page is named by the kind's number and its tab text; the picture saved is the whole
      // project window.
      LookAtWidget(std::to_string(static_cast<int>(kind)) + "/" + view.Sheet()->tabText(i).toStdString(), *page,
                   *frame().ProjectFrame());
      // The page must lie whole inside the project view, not only inside its tab sheet.
      const QRect inView(page->mapTo(&view, QPoint()), page->size());
      EXPECT_TRUE(view.rect().contains(inView)) << view.Sheet()->tabText(i).toStdString();
    }
    // The sheet itself: every tab shows.
    if (view.Sheet()->tabBar()->sizeHint().width() > view.Sheet()->tabBar()->width())
      m_problems.push_back(std::to_string(static_cast<int>(kind)) + ": the tab bar hides some of its tabs");
    // The project window is inside the window area.
    EXPECT_TRUE(VisibleArea(*frame().MdiArea()).contains(frame().ProjectFrame()->geometry()))
        << QDebug::toString(VisibleArea(*frame().MdiArea())).toStdString() << " "
        << QDebug::toString(frame().ProjectFrame()->geometry()).toStdString();
    frame().RunCommand(kCmdCloseProject);
  }
  // Five kinds with their pages make at least 15 looks.
  EXPECT_GE(m_seen.size(), 15u);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheAutomaticStitchingDialog) {
  NewProject(NewProjectKind::ImageStitching);
  CProjectView& view = *frame().ProjectView();
  QPushButton* searchArea = nullptr;
  // The loop stops at the first page holding the button and leaves that page current.
  for (int i = 0; i < view.Sheet()->count() && !searchArea; ++i) {
    view.Sheet()->setCurrentIndex(i);
    searchArea = view.Sheet()->widget(i)->findChild<QPushButton*>("Control1278");
  }
  ASSERT_NE(searchArea, nullptr);
  ProcessEventsFor(5);
  LookAtNext("automatic stitching");
  // The click opens the dialog, which LookAtNext measures and cancels.
  searchArea->click();
  // "Overlap from: [ ] %  to: [ ] %": the second field follows its label on the same row.
  ExpectAllReadable();
}

TEST_P(LayoutWalk, DialogsOfAnImageWindow) {
  OneImageWindowActive();
  if (HasFatalFailure()) return;
  LookAtNext("image size");
  frame().RunCommand(kCmdImageSize);
  // Before a preview the print size has Cancel too; cancelled, no preview follows.
  LookAtNext("print size before a preview");
  // The first preview is cancelled at the print size question.
  frame().RunCommand(kCmdPrintPreview);
  // This look is queued before the next one, so the accepted print size leads on to the preview
  // looked at next.
  LookAtNextAndAccept("print size before a preview, accepted");
  LookAtNext("print preview");
  frame().RunCommand(kCmdPrintPreview);
  // Printing without the printer's dialog asks the print size alone.
  SetDirectPrinterChooser([this](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "direct.pdf"));
    return true;
  });
  LookAtNext("print size");
  frame().RunCommand(kCmdPrintDirect);
  // The chooser is cleared, so later commands return to the program's own.
  SetDirectPrinterChooser({});
  // The scripted save chooser gives the path and filter index the Save Image As command takes.
  chooser.QueuePaths({QString::fromStdString(dir / "copy.png")}, 5);
  LookAtNext("format options");
  frame().RunCommand(kCmdSaveImageAs);
  EXPECT_EQ(m_seen, (std::vector<std::string>{"image size", "print size before a preview",
                                              "print size before a preview, accepted", "print preview",
                                              "print size", "format options"}));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheMovieDialogs) {
  CRasterImage picture;
  ASSERT_EQ(picture.Create(480, 120, false), 1);
  ScratchDir scratch;
  PanoMovieSettings settings;
  settings.image = &picture;
  settings.outputPath = scratch / "pano.mov";
  // The fake library stands in for the movie tool, loaded from the path the build gives.
  settings.panoramaWidth = 0.0;
  CPanoMovieLibrary fake(FAKE_MIRVEX_PATH);
  ASSERT_TRUE(fake.IsLoaded());
  LookAtNext("movie options");
  // The options dialog is rejected by LookAtNext, so saving must end as Cancelled.
  EXPECT_EQ(SaveQuickTimeVRMovie(settings, &frame(), &fake), MovieSaveOutcome::Cancelled);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheNewStockLensDialog) {
  m_dialogs.kind = NewProjectKind::PhotoStitching;
  frame().RunCommand(kCmdNewProject);
  CProjectView& view = *frame().ProjectView();
  QPushButton* add = nullptr;
  // As above, the page holding the button is made current and the search stops there.
  for (int i = 0; i < view.Sheet()->count() && !add; ++i) {
    add = view.Sheet()->widget(i)->findChild<QPushButton*>("Control1208");
    if (add) view.Sheet()->setCurrentIndex(i);
  }
  ASSERT_NE(add, nullptr);
  ProcessEventsFor(5);
  LookAtNext("new stock lens");
  add->click();
  EXPECT_EQ(m_seen.size(), 1u);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheLensPageWithAStockLensAndItsEditDialog) {
  // One stock lens with a name as long as makers write them.
  const std::filesystem::path lenses = dir / "lenses";
  std::filesystem::create_directories(lenses);
  // The lens file is named after the lens, with the ".lens" extension.
  const std::string name = "Wide zoom 17-35 mm F2.8 at 17 mm";
  CStockLens lens;
  lens.m_name = name;
  lens.m_description = "The wide end of the zoom, for interiors.";
  lens.SetLens({17.0, 0.0, 0.0, 0.0, 0, 0, -3});
  ArchiveError error;
  ASSERT_EQ(SaveStockLensFile((lenses / (name + ".lens")).string(), lens, error), 1) << error.text;
  // The lens lookup is pointed at this folder, and the shipped lenses at a folder this test never
  // creates, so only this lens is offered.
  setenv("ROVANE_LENS_DIR", lenses.c_str(), 1);
  setenv("ROVANE_SHIPPED_LENS_DIR", (dir / "none").c_str(), 1);
  m_dialogs.kind = NewProjectKind::PhotoStitching;
  frame().RunCommand(kCmdNewProject);
  CProjectView& view = *frame().ProjectView();
  QRadioButton* stock = nullptr;
  for (int i = 0; i < view.Sheet()->count() && !stock; ++i) {
    stock = view.Sheet()->widget(i)->findChild<QRadioButton*>("Control1233");
    if (stock) view.Sheet()->setCurrentIndex(i);
  }
  ASSERT_NE(stock, nullptr);
  ProcessEventsFor(5);
  // The click lands four pixels in from the left, on the radio's indicator rather than its text.
  QTest::mouseClick(stock, Qt::LeftButton, {}, QPoint(4, stock->height() / 2));
  ASSERT_EQ(g_project.m_autoFitLens, 2) ;
  QWidget* page = view.Sheet()->currentWidget();
  LookAtWidget("lens page with a stock lens", *page, *frame().ProjectFrame());
  // Edit shows the lens's name whole.
  bool nameShown = false;
  AnswerNextModal([this, &nameShown](QDialog& d) {
    auto* field = d.findChild<QLineEdit*>("Control1243");
    ASSERT_NE(field, nullptr);
    // The field is measured with the text it holds when the dialog shows, the lens's full name.
    nameShown = FieldShows(field, field->text());
    m_seen.push_back("edit stock lens");
    for (const std::string& p : LayoutProblems(d)) m_problems.push_back("edit stock lens: " + p);
    SaveShot(d, "edit stock lens", GetParam());
    d.reject();
  });
  auto* edit = page->findChild<QPushButton*>("Control1277");
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  // The variables are removed only after the edit dialog has closed, since the page reads the lens
  // folder until then.
  unsetenv("ROVANE_LENS_DIR");
  unsetenv("ROVANE_SHIPPED_LENS_DIR");
  EXPECT_TRUE(nameShown);
  EXPECT_EQ(m_seen, (std::vector<std::string>{"lens page with a stock lens", "edit stock lens"}));
  frame().SetProjectModified(false);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheMovieFailureDialog) {
  CRasterImage picture;
  ASSERT_EQ(picture.Create(480, 120, false), 1);
  ScratchDir scratch;
  PanoMovieSettings settings;
  settings.image = &picture;
  settings.outputPath = scratch / "pano.mov";
  settings.panoramaWidth = 0.0;
  CPanoMovieLibrary fake(FAKE_MIRVEX_PATH);
  ASSERT_TRUE(fake.IsLoaded());
  // The fake movie tool is told where to write its arguments and which result code to return.
  setenv("FAKE_MIRVEX_ARGS", (scratch / "args.txt").c_str(), 1);
  setenv("FAKE_MIRVEX_RESULT", "-8961", 1);
  AnswerNextModal([](QDialog& d) {
    auto* options = qobject_cast<CQtvrOptionsDlg*>(&d);
    ASSERT_NE(options, nullptr) << d.windowTitle().toStdString();
    // The options dialog is confirmed with its own OK button, so saving goes on to the failure
    // dialog that LookAtNext measures.
    options->OkButton()->click();
  });
  LookAtNext("movie failure");
  SaveQuickTimeVRMovie(settings, &frame(), &fake);
  unsetenv("FAKE_MIRVEX_RESULT");
  unsetenv("FAKE_MIRVEX_ARGS");
  EXPECT_EQ(m_seen.size(), 1u);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheLensWizardResultAndSaveStockLensDialogs) {
  m_dialogs.realNumbering = false;
  m_dialogs.lensWizardType = kTypeLensWizard2;
  m_dialogs.kind = NewProjectKind::LensWizard;
  frame().RunCommand(kCmdNewProject);
  ASSERT_EQ(g_project.m_type, kTypeLensWizard2);
  // Two photos with their flags placed, ready to run.
  ASSERT_TRUE(AddTwoFlaggedPhotos(g_project, dir.path().string()));
  // The real dialogs are installed for the run, so its result and the save question show.
  SetShellDialogs(&m_dialogs.real);
  // The result is accepted, which leads on to the save stock lens question queued next.
  LookAtNextAndAccept("lens wizard result");
  LookAtNext("save stock lens");
  frame().RunCommand(kCmdFullRun);
  // The run ends on its own; waiting stops once it is over and both dialogs have been seen, or
  // after 60 seconds.
  ProcessEventsFor(60000, [&] { return !frame().Runs().IsRunActive() && m_seen.size() == 2; });
  SetShellDialogs(&m_dialogs);
  g_runProject.Clear();
  // Any text the fixture's notifier received during the run counts as a failure.
  for (const std::string& text : notifier.Texts()) ADD_FAILURE() << text;
  EXPECT_EQ(m_seen, (std::vector<std::string>{"lens wizard result", "save stock lens"}));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheDitheringQuestion) {
  OneImageWindowActive();
  if (HasFatalFailure()) return;
  // A palette of 256 colours is dithered, so the question follows the format's options.
  constexpr int kFilterBmp = 1;
  // The path goes to the scripted chooser with the BMP filter index.
  chooser.QueuePaths({QString::fromStdString(dir / "palette.bmp")}, kFilterBmp);
  AnswerNextModal([](QDialog& d) {
    auto* options = qobject_cast<CFormatOptionsDlg*>(&d);
    ASSERT_NE(options, nullptr) << d.windowTitle().toStdString();
    options->Radio(8)->click();
    options->accept();
  });
  LookAtNext("dithering");
  frame().RunCommand(kCmdSaveImageAs);
  EXPECT_EQ(m_seen, (std::vector<std::string>{"dithering"}));
  // The image is marked unmodified, so closing it at teardown asks nothing.
  frame().ImageDocuments()[0]->SetModifiedFlag(false);
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheDimensionsDialog) {
  // A FlashPix file holds several sizes; adding one asks which.
  m_dialogs.realNumbering = false;
  m_dialogs.kind = NewProjectKind::Cropping;
  frame().RunCommand(kCmdNewProject);
  ASSERT_EQ(g_project.m_type, kTypeCropping);
  LookAtNext("dimensions");
  // The image is made in FlashPix format, so adding it asks for its dimensions.
  AddImages({MakeImage("big.fpx", 256, 192, kFormatFlashPix)});
  EXPECT_EQ(m_seen, (std::vector<std::string>{"dimensions"}));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, TheScanSettingsDialog) {
  // A scanner configuration with one test device; SANE reads it from the folder named by
  // SANE_CONFIG_DIR.
  ScannerConfig config("test-picture \"Color pattern\"\n");
  qputenv("SANE_CONFIG_DIR", config.Dir().c_str());
  SetScanHelperPath(QString::fromStdString(ScanHelperPath()));
  NewProject(NewProjectKind::ImageStitching);
  SetWorkingFolder(QString::fromStdString(dir.path().string()));
  LookAtNext("scan settings");
  frame().RunCommand(kCmdAcquire);
  // The scan settings show only after the device is found, so the test waits up to 30 seconds for
  // the dialog to be seen.
  ProcessEventsFor(30000, [&] { return !m_seen.empty(); });
  // The environment, helper path and working folder are reset, so later tests do not see this
  // scanner.
  qunsetenv("SANE_CONFIG_DIR");
  SetScanHelperPath({});
  SetWorkingFolder({});
  EXPECT_EQ(m_seen, (std::vector<std::string>{"scan settings"}));
  ExpectAllReadable();
}

TEST_P(LayoutWalk, MessageBoxes) {
  // A real notifier with the main window as parent replaces the fixture's, so the messages show as
  // boxes.
  QtNotifier boxes(&frame());
  SetNotifier(&boxes);
  // One short word, and a long line of text.
  for (const char* text : {"toto",
                           "The printable surface allowed for this image is between 0.1 and 2.00 pages. "
                           "The closest valid value is inserted."}) {
    AnswerNextModal([this, text](QDialog& d) {
      m_seen.push_back(text);
      QApplication::processEvents();
      for (const std::string& p : LayoutProblems(d)) m_problems.push_back(std::string(text) + ": " + p);
      // The picture's name takes only the first 12 characters of the message.
      SaveShot(d, std::string("message-") + std::string(text).substr(0, 12), GetParam());
      d.accept();
    });
    boxes.ShowMessage(text, Notifier::Icon::Exclamation);
  }
  // The fixture's notifier is put back before `boxes` goes out of scope.
  SetNotifier(&notifier);
  EXPECT_EQ(m_seen.size(), 2u);
  ExpectAllReadable();
}

std::string FontName(const ::testing::TestParamInfo<double>& info) {
  // The name ends each test's name, as in LayoutWalk.MessageBoxes/LargerFont; any scale other than
  // 1.0 or 1.25 is called LargestFont.
  if (info.param == 1.0) return "DefaultFont";
  return info.param == 1.25 ? "LargerFont" : "LargestFont";
}

// Each test in LayoutWalk runs three times, once for each font scale.
INSTANTIATE_TEST_SUITE_P(Fonts, LayoutWalk, ::testing::Values(1.0, 1.25, 1.5), FontName);

}  // namespace
}  // namespace rovane::test
