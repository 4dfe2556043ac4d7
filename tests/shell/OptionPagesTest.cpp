// The overview and options pages and the automatic-stitching settings: what
// typing, clicking and arrow steps store in the project, the hints, saving
// and resetting the defaults, and that filling a page writes nothing.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Numbers.h"
#include "core/RunState.h"
#include "core/StockLens.h"
#include "imagewin/DimensionsDialog.h"
#include "imagewin/Globals.h"
#include "imagewin/QtNotifier.h"
#include "platform/ProfileStore.h"
#include "shell/dialogs/AutoStitchSettingsDlg.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/dialogs/OptionPageLogic.h"
#include "shell/dialogs/Pictures.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/project/OptionPages.h"
#include "shell/project/ProjectDocument.h"
#include "shell/project/ProjectWindow.h"
#include "tests/engine/LensPhotos.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// ------------------------------------------------------------ arithmetic

TEST(OptionPageLogic, BlendingFromTypedText) {
  // Typed text gives a fraction clamped to 0 to 1. Text with no leading number gives 0, and
  // leading digits are read up to the first other character, so "7x" gives 0.07.
  const struct {
    const char* text;
    double blending;
  } cases[] = {{"150", 1.0}, {"-5", 0.0}, {"40", 0.4}, {"100", 1.0}, {"0", 0.0}, {"abc", 0.0}, {"7x", 0.07}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(BlendingFromText(c.text), c.blending) << c.text;
}

// Each arrow step moves by 10 and the result is clamped to 0 to 100, without rounding to a
// multiple of 10: 91 up gives 100, 9 up gives 19, 99 down gives 89 and 1 down gives 0.
TEST(OptionPageLogic, BlendingArrowSteps) {
  const struct {
    int percent, steps, after;
  } cases[] = {{95, 1, 100}, {5, -1, 0},  {40, 1, 50},  {40, -1, 30}, {100, 1, 100},
               {0, -1, 0},   {91, 1, 100}, {9, 1, 19},  {1, -1, 0},   {99, -1, 89}};
  for (const auto& c : cases)
    EXPECT_EQ(BlendingAfterStep(c.percent, c.steps), c.after) << c.percent << " by " << c.steps;
}

// Distortion is clamped to -25 to 25. A lone "-" reads as 0, and a number too long for an int
// reads as 25. Steps move by 1 each and clamp too, so -24 stepped by -3 gives -25.
TEST(OptionPageLogic, DistortionTypedAndStepped) {
  EXPECT_EQ(DistortionFromText("30"), 25);
  EXPECT_EQ(DistortionFromText("-99"), -25);
  EXPECT_EQ(DistortionFromText("-7"), -7);
  EXPECT_EQ(DistortionFromText("-"), 0);
  EXPECT_EQ(DistortionFromText("99999999999999999999"), 25);
  EXPECT_EQ(DistortionAfterStep(10, 1), 11);  // past the arrows' own -10..10
  EXPECT_EQ(DistortionAfterStep(25, 1), 25);
  EXPECT_EQ(DistortionAfterStep(-24, -3), -25);
}

// Manual mode is 1 with alignment on and 2 with it off. A change of alignment moves a manual mode
// between 1 and 2 but leaves automatic (0) alone.
TEST(OptionPageLogic, StitchModeFollowsAlignOnlyWhenManual) {
  EXPECT_EQ(ManualStitchMode(true), 1);
  EXPECT_EQ(ManualStitchMode(false), 2);
  EXPECT_EQ(StitchModeAfterAlign(0, true), 0);
  EXPECT_EQ(StitchModeAfterAlign(0, false), 0);
  EXPECT_EQ(StitchModeAfterAlign(2, true), 1);
  EXPECT_EQ(StitchModeAfterAlign(1, false), 2);
}

// Shown examples: 7.5 gives "7.5", 6.0 gives "6.0", and 12 and 10 show without a point. Reading
// accepts 0 to 15, including "0." and "0.0". It refuses "00", empty text, letters, 20 and -1.
TEST(OptionPageLogic, RotationShownAndRead) {
  EXPECT_EQ(RotationText(7.5), "7.5");
  EXPECT_EQ(RotationText(12), "12");
  EXPECT_EQ(RotationText(6.0), "6.0");
  EXPECT_EQ(RotationText(10), "10");
  const struct {
    const char* text;
    bool accepted;
    double degrees;
  } cases[] = {{"7.5", true, 7.5}, {"15", true, 15}, {"0", true, 0}, {"0.", true, 0}, {"0.0", true, 0},
               {"00", false, 0},   {"abc", false, 0}, {"20", false, 0}, {"-1", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    // degrees starts at -99 so that an accepted text can be seen to have written it.
    double degrees = -99;
    EXPECT_EQ(RotationFromText(c.text, degrees), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(degrees, c.degrees) << c.text;
    }
  }
}

// The run project is chosen only when no run is going, both projects have the same creation time
// and type, and the run found a nonzero focal length. Otherwise the current project is chosen. The
// reference returned is compared by address.
TEST(OptionPageLogic, LensSavedFromTheWizardsLastRun) {
  CProject current, run;
  current.m_type = run.m_type = kTypeLensWizard2;
  current.m_creationTime = run.m_creationTime = 77;
  current.m_focalLength = 0.0;
  run.m_focalLength = 28.5;
  EXPECT_EQ(&LensProjectToSave(current, run, false), &run);
  EXPECT_EQ(&LensProjectToSave(current, run, true), &current);  // a run is still going
  run.m_creationTime = 78;                                       // another project's run
  EXPECT_EQ(&LensProjectToSave(current, run, false), &current);
  run.m_creationTime = 77;
  run.m_type = kTypeLensWizard3;
  EXPECT_EQ(&LensProjectToSave(current, run, false), &current);
  run.m_type = kTypeLensWizard2;
  run.m_focalLength = 0.0;
  EXPECT_EQ(&LensProjectToSave(current, run, false), &current);
}

// ------------------------------------------------------------------ pages

class OptionPagesTest : public DesktopTest {
 protected:
  // Every page test starts the desktop first, and stops at once if that fails.
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_EQ(Start(), -1);
  }
  void TearDown() override {
    // The hooks are reset so that a hook set by a test, such as applyFlagLock, does not outlive
    // it.
    GetOptionPageHooks() = {};
    DesktopTest::TearDown();
  }
  // Clears the global project, gives it the type and that type's defaults, then opens a new
  // project window on it. Events are pumped so the pages exist before the view is returned.
  CProjectView& Open(int type) {
    g_project.Clear();
    g_project.m_type = type;
    g_project.ResetToDefaults();
    frame().CreateProjectWindow(std::make_unique<CProjectDoc>());
    test::ProcessEventsFor(10);
    return *frame().ProjectView();
  }
  // The page of `templateId`, made current.
  template <class Page>
  Page& Show(CProjectView& view, int templateId) {
    // Each page's template id is compared with the one asked for. A match is made current, events
    // are pumped so its entry handling runs, and the page is cast to the requested type.
    for (int i = 0; i < view.Sheet()->count(); ++i) {
      auto* page = static_cast<CProjectPage*>(view.Sheet()->widget(i));
      if (page->Entry().templateId == templateId) {
        view.Sheet()->setCurrentIndex(i);
        test::ProcessEventsFor(5);
        auto* typed = dynamic_cast<Page*>(page);
        EXPECT_NE(typed, nullptr) << templateId;
        return *typed;
      }
    }
    // A reference must be returned, so a missing page records the failure and aborts the run.
    ADD_FAILURE() << "no page " << templateId;
    std::abort();
  }
  bool Modified() { return frame().ProjectDoc()->IsModified(); }
  void ClearModified() { frame().ProjectDoc()->SetModifiedFlag(false); }
};

// On each type's options page, blending starts at 40. Typed values are clamped, arrow steps move
// by 10, and leaving the page with an out-of-range value is refused until it is fixed.
TEST_F(OptionPagesTest, BlendingTypedAndSteppedOnEachPage) {
  const struct {
    int type, page;
  } pages[] = {{kTypeImageStitching, 244}, {kTypePhotoStitching, 246}, {kType360Wrapping, 285}};
  for (const auto& p : pages) {
    CProjectView& view = Open(p.type);
    COptionsPage& page = Show<COptionsPage>(view, p.page);
    ASSERT_NE(page.Blending(), nullptr);
    EXPECT_EQ(page.Blending()->text(), "40");
    const struct {
      const char* text;
      double blending;
    } typed[] = {{"150", 1.0}, {"-5", 0.0}, {"40", 0.4}};
    for (const auto& t : typed) {
      ClearModified();
      test::TypeOver(page.Blending()->Edit(), t.text);
      EXPECT_DOUBLE_EQ(g_project.m_blending, t.blending) << p.page << " " << t.text;
      EXPECT_TRUE(Modified()) << p.page << " " << t.text;
    }
    const struct {
      const char* from;
      int steps;
      const char* shown;
      double blending;
    } steps[] = {{"95", 1, "100", 1.0}, {"5", -1, "0", 0.0}, {"40", 1, "50", 0.5}};
    for (const auto& s : steps) {
      // The starting text is set first, then the flag is cleared, so only the step itself is
      // judged to mark the project modified.
      page.Blending()->Edit()->setText(s.from);
      ClearModified();
      page.Blending()->stepBy(s.steps);
      EXPECT_EQ(page.Blending()->text().toStdString(), s.shown) << p.page;
      EXPECT_DOUBLE_EQ(g_project.m_blending, s.blending) << p.page;
      EXPECT_TRUE(Modified()) << p.page;
    }
    // Leaving the page with a percent out of range is refused.
    test::TypeOver(page.Blending()->Edit(), "150");
    // The sheet refuses the change while the field holds 150 and stays on this page, with the
    // range message as the last one shown.
    const int mine = view.Sheet()->currentIndex();
    view.Sheet()->setCurrentIndex(0);
    EXPECT_EQ(view.Sheet()->currentIndex(), mine) << p.page;
    ASSERT_FALSE(notifier.Messages().empty());
    EXPECT_EQ(notifier.Messages().back(), "Please enter an integer between 0 and 100.");
    // After a valid value, leaving works and no further message is added.
    const size_t shown = notifier.Messages().size();
    test::TypeOver(page.Blending()->Edit(), "60");
    view.Sheet()->setCurrentIndex(0);
    EXPECT_EQ(view.Sheet()->currentIndex(), 0);
    EXPECT_EQ(notifier.Messages().size(), shown);
    // The modified flag is cleared so closing the project asks no save question.
    frame().ProjectDoc()->SetModifiedFlag(false);
    frame().CloseProject();
    test::ProcessEventsFor(5);
  }
}

// With the real message box, the options page is still the current page while the box is up. It
// stays current after the box is dismissed.
TEST_F(OptionPagesTest, TheBlendingMessageShowsOverItsOwnPage) {
  CProjectView& view = Open(kTypeImageStitching);
  COptionsPage& page = Show<COptionsPage>(view, 244);
  test::TypeOver(page.Blending()->Edit(), "150");
  // The real message box, to see what is in front while it is up.
  QtNotifier boxes(&frame());
  // The scripted notifier is put back before the checks, so later messages are recorded again.
  SetNotifier(&boxes);
  QWidget* inFront = nullptr;
  QString told;
  test::AnswerNextModal([&](QDialog& box) {
    inFront = view.Sheet()->currentWidget();
    told = static_cast<QMessageBox&>(box).text();
    box.accept();
  });
  view.Sheet()->setCurrentIndex(0);
  SetNotifier(&notifier);
  EXPECT_EQ(told, "Please enter an integer between 0 and 100.");
  EXPECT_EQ(inFront, &page);
  EXPECT_EQ(view.Sheet()->currentWidget(), &page);
  // A valid value lets the user go where they asked.
  test::TypeOver(page.Blending()->Edit(), "60");
  view.Sheet()->setCurrentIndex(0);
  EXPECT_EQ(view.Sheet()->currentIndex(), 0);
}

// Clicking the mode radios and the align box stores the stitch mode. Automatic mode enables the
// search area, and the hint changes with the mode.
TEST_F(OptionPagesTest, ImageStitchingModesAndSearchArea) {
  CProjectView& view = Open(kTypeImageStitching);
  auto& page = Show<CPropOptLin>(view, 244);
  auto* automatic = page.ControlAs<QRadioButton>(1220);
  auto* manual = page.ControlAs<QRadioButton>(1251);
  auto* align = page.ControlAs<QCheckBox>(1252);
  EXPECT_TRUE(automatic->isChecked());
  EXPECT_TRUE(page.SearchArea().isEnabled());
  EXPECT_EQ(page.Hint().text(), HintText(10554));

  align->click();  // automatic stays automatic
  EXPECT_EQ(g_project.m_alignImages, 1);
  EXPECT_EQ(g_project.m_autoStitch, 0);
  // Manual mode with alignment on (it was clicked above) gives mode 1 and disables the search
  // area.
  manual->click();
  EXPECT_EQ(g_project.m_autoStitch, 1);
  EXPECT_FALSE(page.SearchArea().isEnabled());
  EXPECT_EQ(page.Hint().text(), HintText(10566));
  // Turning alignment off moves manual mode to 2; turning it back on gives 1.
  align->click();
  EXPECT_EQ(g_project.m_autoStitch, 2);
  EXPECT_EQ(page.Hint().text(), HintText(10569));
  align->click();
  EXPECT_EQ(g_project.m_autoStitch, 1);
  automatic->click();
  EXPECT_EQ(g_project.m_autoStitch, 0);
  EXPECT_TRUE(page.SearchArea().isEnabled());
  EXPECT_TRUE(Modified());
}

// Typed 30 is stored at once as 25, but the field keeps showing 30 until focus leaves it. The
// field also takes at most 3 characters.
TEST_F(OptionPagesTest, DistortionTypedClampedAndStepped) {
  CProjectView& view = Open(kTypeImageStitching);
  auto& page = Show<CPropOptLin>(view, 244);
  test::TypeOver(page.Distortion().Edit(), "30");
  EXPECT_EQ(g_project.m_distortion, 25);
  EXPECT_EQ(page.Distortion().text(), "30");
  EXPECT_EQ(page.Hint().text(), HintText(10571));
  page.ControlAs<QCheckBox>(1151)->setFocus();  // leaving the edit shows the value kept
  test::ProcessEventsFor(5);
  EXPECT_EQ(page.Distortion().text(), "25");
  EXPECT_EQ(page.Distortion().Edit()->maxLength(), 3);

  // From 8, twenty steps up stop at 25, and sixty steps down stop at -25. The field and the
  // project agree at both ends.
  test::TypeOver(page.Distortion().Edit(), "8");
  ClearModified();
  for (int i = 0; i < 20; ++i) page.Distortion().stepBy(1);
  EXPECT_EQ(g_project.m_distortion, 25);
  EXPECT_EQ(page.Distortion().text(), "25");
  EXPECT_TRUE(Modified());
  for (int i = 0; i < 60; ++i) page.Distortion().stepBy(-1);
  EXPECT_EQ(g_project.m_distortion, -25);
  EXPECT_EQ(page.Distortion().text(), "-25");
}

// Each mode radio stores its mode and hint, and only mode 0 enables the search area. The
// projection radios store their own type, a separate setting.
TEST_F(OptionPagesTest, PhotoStitchingModesAndProjections) {
  CProjectView& view = Open(kTypePhotoStitching);
  auto& page = Show<CPropOptOrtho>(view, 246);
  const struct {
    int radio, mode, hint;
  } modes[] = {{1221, 1, 10555}, {1222, 2, 10567}, {1220, 0, 10554}};
  for (const auto& m : modes) {
    ClearModified();
    page.ControlAs<QRadioButton>(m.radio)->click();
    EXPECT_EQ(g_project.m_autoStitch, m.mode);
    EXPECT_EQ(page.SearchArea().isEnabled(), m.mode == 0);
    EXPECT_EQ(page.Hint().text(), HintText(m.hint));
    EXPECT_TRUE(Modified());
  }
  const struct {
    int radio, type;
  } projections[] = {{1259, 0}, {1177, 2}, {1176, 1}};
  for (const auto& p : projections) {
    page.ControlAs<QRadioButton>(p.radio)->click();
    EXPECT_EQ(g_project.m_projectionType, p.type);
  }
  EXPECT_TRUE(page.ControlAs<QRadioButton>(1220)->isChecked());  // two radio groups
}

// The profile text is read first. For each project type, every page is visited and the pages
// refreshed. The project must stay unmodified with the same values, and the profile file
// unchanged.
TEST_F(OptionPagesTest, OpeningEveryPageWritesNothing) {
  const std::string before = test::ReadProfileText();
  for (int type : {kTypeImageStitching, kTypePhotoStitching, kTypeLensWizard2, kTypeCropping, kType360Wrapping}) {
    CProjectView& view = Open(type);
    CProject copy;
    // A copy of the project is taken before visiting, so its fields can be compared afterwards.
    copy.Assign(g_project);
    for (int i = 0; i < view.Sheet()->count(); ++i) {
      view.Sheet()->setCurrentIndex(i);
      test::ProcessEventsFor(5);
    }
    view.RefreshPages(RefreshCode::Options);
    EXPECT_FALSE(Modified()) << type;
    EXPECT_DOUBLE_EQ(g_project.m_blending, copy.m_blending);
    EXPECT_EQ(g_project.m_suffix, copy.m_suffix);
    EXPECT_EQ(g_project.m_distortion, copy.m_distortion);
    frame().CloseProject();
    test::ProcessEventsFor(5);
  }
  EXPECT_EQ(test::ReadProfileText(), before);
}

// Saving defaults writes blending 70, colours off and distortion -9 to the profile section. Reset
// restores 40, colours on and distortion 0, marks the project modified, and writes the defaults
// back to the profile.
TEST_F(OptionPagesTest, SaveAsDefaultAndReset) {
  CProjectView& view = Open(kTypeImageStitching);
  auto& page = Show<CPropOptLin>(view, 244);
  test::TypeOver(page.Blending()->Edit(), "70");
  // The click unchecks the colours box, which is checked by default, as the reset below shows;
  // this is why 0 is saved.
  page.ControlAs<QCheckBox>(1151)->click();
  test::TypeOver(page.Distortion().Edit(), "-9");
  page.SaveDefaults().click();
  const ProfileSnapshot saved = UserProfile().Load();
  const char* section = "Settings\\Options\\Image Stitching Mode";
  EXPECT_EQ(saved.GetInt(section, "blending", -1), 70);
  EXPECT_EQ(saved.GetInt(section, "auto colors", -1), 0);
  EXPECT_EQ(saved.GetInt(section, "distortion", -1), -9);

  ClearModified();
  page.Reset().click();
  EXPECT_TRUE(Modified());
  EXPECT_EQ(page.Blending()->text(), "40");
  EXPECT_TRUE(page.ControlAs<QCheckBox>(1151)->isChecked());
  EXPECT_EQ(page.Distortion().text(), "0");
  EXPECT_EQ(g_project.m_autoColors, 1);
  const ProfileSnapshot reset = UserProfile().Load();
  EXPECT_EQ(reset.GetInt(section, "blending", -1), 40);
  EXPECT_EQ(reset.GetInt(section, "distortion", -1), 0);
}

// On the cropping page, the suffix and folder store as typed. Apply is enabled only while the flag
// lock is on. A refresh shows values changed in the project, and reset restores the suffix in the
// project, the field and the profile.
TEST_F(OptionPagesTest, CroppingFieldsLockAndRefresh) {
  CProjectView& view = Open(kTypeCropping);
  auto& page = Show<CPropOptCrop>(view, 247);
  EXPECT_EQ(page.Suffix().text(), "Cropped");
  EXPECT_EQ(page.Hint().text(), HintText(10564));
  EXPECT_FALSE(page.ApplyFlagLock().isEnabled());
  test::TypeOver(&page.Suffix(), "_cut");
  EXPECT_EQ(g_project.m_suffix, "_cut");
  EXPECT_TRUE(Modified());
  test::TypeOver(&page.Folder(), "/tmp/out");
  EXPECT_EQ(g_project.m_resultFolder, "/tmp/out");
  EXPECT_EQ(page.Hint().text(), HintText(10565));
  // Deleting all the text stores an empty folder.
  page.Folder().selectAll();
  QTest::keyClick(&page.Folder(), Qt::Key_Delete);
  EXPECT_EQ(g_project.m_resultFolder, "");

  int applied = 0;
  // The hook stands in for the apply action so that clicks can be counted; TearDown clears it.
  GetOptionPageHooks().applyFlagLock = [&](ProjectWindowHost&) { ++applied; };
  page.ControlAs<QCheckBox>(1314)->click();
  EXPECT_EQ(g_project.m_flagLock, 1);
  EXPECT_TRUE(page.ApplyFlagLock().isEnabled());
  page.ApplyFlagLock().click();
  EXPECT_EQ(applied, 1);
  page.ControlAs<QCheckBox>(1314)->click();
  EXPECT_FALSE(page.ApplyFlagLock().isEnabled());

  // These are changed in the project directly, so the page shows them only after RefreshPages.
  g_project.m_suffix = "_x";
  g_project.m_resultFolder = "/elsewhere";
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_EQ(page.Suffix().text(), "_x");
  EXPECT_EQ(page.Folder().text(), "/elsewhere");

  g_project.m_suffix.clear();
  page.Reset().click();
  EXPECT_EQ(g_project.m_suffix, "Cropped");
  EXPECT_EQ(page.Suffix().text(), "Cropped");
  EXPECT_EQ(UserProfile().GetString("Settings\\Options\\Cropping Mode", "suffix", ""), "Cropped");
}

// Browse stores the chosen folder, emits optionsChanged once, shows the folder with its hint, and
// marks the project modified.
TEST_F(OptionPagesTest, BrowseAnnouncesTheFolderAndThePageShowsIt) {
  CProjectView& view = Open(kTypeCropping);
  auto& page = Show<CPropOptCrop>(view, 247);
  QSignalSpy options(&frame().Project(), &ProjectDocument::optionsChanged);
  chooser.QueuePaths({QString::fromStdString(dir / "out")});
  page.ControlAs<QPushButton>(1111)->click();
  EXPECT_EQ(options.count(), 1);
  EXPECT_EQ(g_project.m_resultFolder, dir / "out");
  EXPECT_EQ(page.Folder().text().toStdString(), dir / "out");
  EXPECT_EQ(page.Hint().text(), HintText(10565));
  EXPECT_TRUE(Modified());
  // Typing in a page announces nothing: only the page shows the field.
  options.clear();
  test::TypeOver(&page.Suffix(), "_b");
  EXPECT_EQ(options.count(), 0);
}

// Unchecking colours stores 0 and changes the hint. Moving focus to the blending field brings the
// first hint back.
TEST_F(OptionPagesTest, WrappingPageHintsAndColours) {
  CProjectView& view = Open(kType360Wrapping);
  auto& page = Show<COptionsPage>(view, 285);
  EXPECT_EQ(page.Hint().text(), HintText(10562));
  page.ControlAs<QCheckBox>(1151)->click();
  EXPECT_EQ(g_project.m_autoColors, 0);
  EXPECT_EQ(page.Hint().text(), HintText(10563));
  page.Blending()->setFocus();
  test::ProcessEventsFor(5);
  EXPECT_EQ(page.Hint().text(), HintText(10562));
}

// Records the focal length of the project handed to the save dialog. It answers with the name Wide
// and a description, and reports acceptance.
class LensDialogs : public test::ScriptedShellDialogs {
 public:
  bool SaveStockLens(QWidget*, CProject& project, std::string& name, std::string& description) override {
    focal.push_back(project.m_focalLength);
    name = "Wide";
    description = "found by the wizard";
    return true;
  }
  std::vector<double> focal;
};

// With no run, saving a lens only shows a message. After a run, the run's focal length is saved to
// Wide.lens. A lens folder that cannot be created is reported once. The fine tuning box still
// stores and marks the project.
TEST_F(OptionPagesTest, SaveLensNeedsAFoundLens) {
  LensDialogs lensDialogs;
  const std::filesystem::path lenses = dir / "lenses";
  setenv("ROVANE_LENS_DIR", lenses.c_str(), 1);
  CProjectView& view = Open(kTypeLensWizard2);
  auto& page = Show<CPropOptWizard>(view, 328);
  EXPECT_EQ(page.SaveDefaults().text(), "Save as default options");
  g_project.m_focalLength = 0.0;
  // The run project is cleared so that no earlier run counts.
  g_runProject.Clear();
  page.SaveLens().click();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0].rfind("To create a new Stock Lens you must have run this Wizard project", 0), 0u);
  EXPECT_TRUE(lensDialogs.focal.empty());
  EXPECT_EQ(page.Hint().text(), HintText(10572));

  // The lens the last run found lives in the working copy.
  g_runProject.Assign(g_project);
  g_runProject.m_focalLength = 27.25;
  g_runProject.m_tilt = -3.5;
  page.SaveLens().click();
  ASSERT_EQ(lensDialogs.focal.size(), 1u);
  EXPECT_DOUBLE_EQ(lensDialogs.focal[0], 27.25);
  EXPECT_EQ(notifier.Messages().size(), 1u);
  CStockLens saved;
  ArchiveError error;
  ASSERT_EQ(LoadStockLensFile((lenses / "Wide.lens").string(), saved, error), 1) << error.text;
  EXPECT_DOUBLE_EQ(saved.m_focalLength, 27.25);
  EXPECT_DOUBLE_EQ(saved.m_tilt, -3.5);
  EXPECT_EQ(saved.m_description, "found by the wizard");

  // A folder that cannot be made: the failure is told once.
  { std::ofstream(dir / "plain") << "x"; }
  setenv("ROVANE_LENS_DIR", (std::filesystem::path(dir / "plain") / "lenses").c_str(), 1);
  page.SaveLens().click();
  ASSERT_EQ(notifier.Messages().size(), 2u);
  // The message names the file the lens was to be written to.
  const std::string lensFile = "An error occurred while trying to save the lens.\nUnable to create the new lens.\nFile: " +
                               (dir / "plain") + "/lenses/";
  // rfind with position 0 returning 0 means the message starts with the expected text.
  EXPECT_EQ(notifier.Messages()[1].rfind(lensFile, 0), 0u) << notifier.Messages()[1];
  unsetenv("ROVANE_LENS_DIR");
  g_runProject.Clear();

  ClearModified();
  page.ControlAs<QCheckBox>(1256)->click();
  EXPECT_EQ(g_project.m_fineTuning, 1);
  EXPECT_TRUE(Modified());
}

// The Save Stock Lens dialog the user sees, answered by the test.
class DesktopLensDialogs : public test::ScriptedShellDialogs {
 public:
  // Passes the call to the real desktop dialog, so the test meets the actual save dialog and
  // answers it through AnswerNextModal.
  bool SaveStockLens(QWidget* parent, CProject& project, std::string& name, std::string& description) override {
    return DesktopShellDialogs().SaveStockLens(parent, project, name, description);
  }
};

// A real synchronous run over two flagged photos finds the lens, but only in g_runProject;
// g_project's focal length stays 0. The save dialog shows the found length to 2 decimals, and
// Found.lens keeps that length and a tilt near 5.
TEST_F(OptionPagesTest, SaveLensTakesTheLensALensWizardRunFound) {
  DesktopLensDialogs lensDialogs;
  const std::filesystem::path lenses = dir / "lenses";
  setenv("ROVANE_LENS_DIR", lenses.c_str(), 1);
  CProjectView& view = Open(kTypeLensWizard2);
  g_project.m_arrangement = 0;
  g_project.m_fineTuning = 0;
  ASSERT_TRUE(test::AddTwoFlaggedPhotos(g_project, dir.path().string()));
  auto& page = Show<CPropOptWizard>(view, 328);
  SetRunStateIdle();
  // The run returns 1 and must leave no messages; otherwise the first message text is printed.
  ASSERT_EQ(frame().Runs().RunSync(nullptr), 1u);
  ASSERT_TRUE(notifier.log.empty()) << notifier.Texts()[0];
  // The photos were taken with a 35 mm lens tilted 5 degrees.
  const double found = g_runProject.m_focalLength;
  EXPECT_NEAR(found, 35.0, 0.7);
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 0.0);

  QString shown;
  test::AnswerNextModal([&shown](QDialog& d) {
    auto& dialog = dynamic_cast<CSaveStockLensDlg&>(d);
    shown = dialog.FocalText().text();
    // The name field is found by its object name; typing Found makes the saved file Found.lens.
    dialog.findChild<QLineEdit*>("Control1243")->setText("Found");
    dialog.accept();
  });
  page.SaveLens().click();
  EXPECT_EQ(shown.toStdString(), FormatFixed(found, 2));
  EXPECT_TRUE(notifier.log.empty());
  CStockLens saved;
  ArchiveError error;
  ASSERT_EQ(LoadStockLensFile((lenses / "Found.lens").string(), saved, error), 1) << error.text;
  EXPECT_DOUBLE_EQ(saved.m_focalLength, found);
  EXPECT_NEAR(saved.m_tilt, 5.0, 0.5);
  unsetenv("ROVANE_LENS_DIR");
  g_runProject.Clear();
}

// The Bring to 360 button is enabled only while the project has a result path, and follows it
// after each refresh.
TEST_F(OptionPagesTest, BringTo360FollowsTheResult) {
  CProjectView& view = Open(kTypePhotoStitching);
  auto& page = Show<CPropOpt2Ortho>(view, 371);
  EXPECT_FALSE(page.BringTo360().isEnabled());
  g_project.m_resultPath = MakeImage("panorama.bmp", 90, 30);
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_TRUE(page.BringTo360().isEnabled());
  g_project.m_resultPath.clear();
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_FALSE(page.BringTo360().isEnabled());
}

// Cancel at the save question keeps the project. No discards the changes and makes a 360 wrapping
// project holding the result, which gets 6 flags, and clears the result path. Without a saved
// result, nothing happens.
TEST_F(OptionPagesTest, BringTo360MakesAWrappingProjectOfTheSavedResult) {
  Open(kTypePhotoStitching);
  const std::string result = MakeImage("panorama.bmp", 90, 30);
  g_project.m_resultPath = result;
  frame().ProjectDoc()->SetModifiedFlag(true);

  // Cancel at the project's save question keeps the project.
  notifier.Queue(Notifier::Answer::Cancel);
  EXPECT_FALSE(BringResultTo360(frame()));
  EXPECT_EQ(g_project.m_type, kTypePhotoStitching);
  EXPECT_EQ(g_bringResultTo360, 0);

  notifier.Queue(Notifier::Answer::No);
  EXPECT_TRUE(BringResultTo360(frame()));
  EXPECT_EQ(g_bringResultTo360, 0);
  EXPECT_EQ(g_project.m_type, kType360Wrapping);
  ASSERT_EQ(g_project.GetImageCount(), 1);
  EXPECT_EQ(g_project.GetImage(0)->m_path, result);
  // The carried result gets its wrap flags, ready to run.
  EXPECT_EQ(g_project.GetImage(0)->m_flagCount, 6);
  ASSERT_NE(frame().ProjectView(), nullptr);
  EXPECT_EQ(frame().ProjectView()->ProjectType(), kType360Wrapping);
  EXPECT_TRUE(g_project.m_resultPath.empty());

  // Without a saved result nothing happens.
  EXPECT_FALSE(BringResultTo360(frame()));
  EXPECT_EQ(g_project.m_type, kType360Wrapping);
  EXPECT_EQ(g_bringResultTo360, 0);
}

// Rejecting the FlashPix size choice returns false after the new 360 wrapping project is already
// made. The project is left with no image, no window and no message.
TEST_F(OptionPagesTest, BringTo360OfAFlashPixResultEndsAtACancelledSize) {
  Open(kTypePhotoStitching);
  const std::string result = MakeImage("panorama.fpx", 256, 192, kFormatFlashPix);
  g_project.m_resultPath = result;
  int offered = 0;
  test::AnswerNextModal([&offered](QDialog& dialog) {
    auto& sizes = dynamic_cast<CDimensionsDlg&>(dialog);
    offered = sizes.SizeList()->count();
    sizes.reject();
  });
  EXPECT_FALSE(BringResultTo360(frame()));
  EXPECT_GE(offered, 2);
  EXPECT_EQ(g_bringResultTo360, 0);
  // The new project stays without the image, and no window was opened.
  EXPECT_EQ(g_project.m_type, kType360Wrapping);
  EXPECT_EQ(g_project.GetImageCount(), 0);
  EXPECT_TRUE(frame().ImageDocuments().empty());
  EXPECT_TRUE(notifier.log.empty());
}

// A result that is shown but not saved must be saved first. Each way of declining returns false
// and leaves the project, its view, the unsaved result window and the files on disk as they were.
TEST_F(OptionPagesTest, BringTo360EndsWhenTheResultIsNotSaved) {
  CProjectView& view = Open(kTypePhotoStitching);
  auto picture = std::make_unique<CRasterImage>();
  ASSERT_EQ(picture->Create(40, 20, true), 1);
  ASSERT_TRUE(frame().ShowResultWindow(false, std::move(picture)));
  // Lists every path under the scratch folder, recursively, to prove that no file was written.
  const auto files = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
      names.push_back(entry.path().string());
    return names;
  };
  const std::vector<std::string> before = files();
  const std::string mustSave =
      "In order to bring the resulting image to 360\u00b0 Wrapping project, you must save it in a file.";
  using A = Notifier::Answer;
  const struct {
    const char* name;
    std::vector<A> answers;
    bool saveDialog;  // Yes opens the save dialog, which is cancelled
    // told is whether the must-save message is shown; only the No, No answers lead to it.
    bool told;
  } cases[] = {{"no, then no", {A::No, A::No}, false, true},
               {"cancel", {A::Cancel}, false, false},
               {"yes, then the file dialog cancelled", {A::Yes}, true, false}};
  for (const auto& c : cases) {
    notifier.log.clear();
    for (A a : c.answers) notifier.Queue(a);
    // In the Yes case, the chooser's save dialog is queued to be cancelled.
    if (c.saveDialog) chooser.QueueCancel();
    EXPECT_FALSE(BringResultTo360(frame())) << c.name;
    EXPECT_EQ(g_bringResultTo360, 0) << c.name;
    EXPECT_EQ(notifier.Questions().size(), c.answers.size()) << c.name;
    EXPECT_EQ(notifier.Messages(), c.told ? std::vector<std::string>{mustSave} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(chooser.requests.size(), c.saveDialog ? 1u : 0u) << c.name;
    // The requests are cleared so the next case counts from zero.
    chooser.requests.clear();
    // The project and its window stay, and so does the unsaved result.
    EXPECT_EQ(g_project.m_type, kTypePhotoStitching) << c.name;
    EXPECT_EQ(frame().ProjectView(), &view) << c.name;
    ASSERT_NE(frame().ResultFrame(), nullptr) << c.name;
    EXPECT_TRUE(frame().ResultFrame()->Document().IsModified()) << c.name;
    EXPECT_EQ(files(), before) << c.name;
  }
  // The result window's unsaved state is cleared so it does not carry past the test.
  frame().ResultFrame()->Document().SetModifiedFlag(false);
}

// The scheduler line and icon stay hidden until m_schedulerOn is set and the pages refreshed. The
// text follows SchedulerLine for the stored time; 1700086400 is 86400 seconds, one day, after
// 1700000000.
TEST_F(OptionPagesTest, OverviewSchedulerLine) {
  CProjectView& view = Open(kTypeImageStitching);
  auto& page = Show<CPropOvervw>(view, 240);
  EXPECT_EQ(page.TitleLine().text(), "Image Stitching Project");
  EXPECT_FALSE(page.SchedulerText().isVisible());
  g_project.m_schedulerOn = 1;
  g_project.m_scheduledTime = 1700000000;
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_TRUE(page.SchedulerText().isVisible());
  EXPECT_TRUE(page.SchedulerIcon().isVisible());
  EXPECT_EQ(page.SchedulerText().text(), CPropOvervw::SchedulerLine(1700000000));
  EXPECT_TRUE(page.SchedulerText().text().startsWith("Scheduler set at: "));
  g_project.m_scheduledTime = 1700086400;
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_EQ(page.SchedulerText().text(), CPropOvervw::SchedulerLine(1700086400));
  g_project.m_schedulerOn = 0;
  frame().RefreshPages(RefreshCode::Options);
  EXPECT_FALSE(page.SchedulerText().isVisible());
  EXPECT_FALSE(page.SchedulerIcon().isVisible());
}

// For each type, the overview shows its title and the same picture as the button bitmap of that
// id. The scheduler icon is loaded, and the options page has a hint icon found by object name.
TEST_F(OptionPagesTest, EachTypeShowsItsTitlePictureAndIcons) {
  const struct {
    int type, overview, picture, options;
    const char* title;
  } cases[] = {{kTypeImageStitching, 240, 231, 244, "Image Stitching Project"},
               {kTypePhotoStitching, 302, 298, 246, "Photo Stitching Project"},
               {kTypeLensWizard3, 319, 337, 328, "Lens Wizard Project"},
               {kTypeCropping, 241, 230, 247, "Cropping Project"},
               {kType360Wrapping, 286, 295, 285, "360° Wrapping Project"}};
  for (const auto& c : cases) {
    CProjectView& view = Open(c.type);
    auto& overview = Show<CPropOvervw>(view, c.overview);
    EXPECT_EQ(overview.TitleLine().text(), QString::fromUtf8(c.title));
    // The picture is the one the New Project dialog shows for the type.
    const QPixmap picture = overview.Picture().pixmap();
    ASSERT_FALSE(picture.isNull()) << c.overview;
    EXPECT_EQ(picture.toImage(), LoadButtonBitmap(c.picture).toImage()) << c.overview;
    EXPECT_FALSE(overview.SchedulerIcon().pixmap().isNull()) << c.overview;
    auto& options = Show<COptionsPage>(view, c.options);
    auto* hintIcon = options.findChild<QLabel*>("HintIcon");
    ASSERT_NE(hintIcon, nullptr) << c.options;
    EXPECT_FALSE(hintIcon->pixmap().isNull()) << c.options;
    frame().CloseProject();
    test::ProcessEventsFor(5);
  }
}

// ------------------------------------------------- settings dialog

class AutoStitchDialogTest : public DesktopTest {
 protected:
  // The dialog edits this local project, not g_project, starting from the image stitching
  // defaults.
  void SetUp() override {
    DesktopTest::SetUp();
    project.m_type = kTypeImageStitching;
    project.ResetToDefaults();
  }
  // Text is set directly, without key events.
  static void Set(QLineEdit* edit, const QString& text) { edit->setText(text); }
  CProject project;
  int modified = 0;
};

// The rotation field formats as RotationText does: 7.5, 12 and 6.0 show as "7.5", "12" and "6.0".
TEST_F(AutoStitchDialogTest, RotationShown) {
  const struct {
    double degrees;
    const char* shown;
  } cases[] = {{7.5, "7.5"}, {12, "12"}, {6.0, "6.0"}};
  for (const auto& c : cases) {
    project.m_rotationLimit = c.degrees;
    CAutoStitchSettingsDlg dialog(project, {});
    EXPECT_EQ(dialog.Rotation().text().toStdString(), c.shown);
  }
}

// For both "20" and "abc", OK is refused with the rotation message. The stored limit stays 6.0 and
// the field keeps the text. Field 1307's value is already stored as m_overlapFrom 20, and the
// modified callback has run, even after the dialog is rejected.
TEST_F(AutoStitchDialogTest, RotationOutOfRangeKeepsTheDialogAndTheValue) {
  for (const char* text : {"20", "abc"}) {
    project.m_rotationLimit = 6.0;
    CAutoStitchSettingsDlg dialog(project, [&] { ++modified; });
    dialog.show();
    dialog.Field(1307)->Edit()->setText("20");
    Set(&dialog.Rotation(), text);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << text;
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(notifier.Messages().back(), "Rotation must be between 0 and 15 degrees");
    EXPECT_DOUBLE_EQ(project.m_rotationLimit, 6.0);
    EXPECT_EQ(dialog.Rotation().text().toStdString(), text);
    // The integers were stored and the project marked, even after Cancel.
    dialog.reject();
    EXPECT_EQ(project.m_overlapFrom, 20);
    EXPECT_GT(modified, 0);
  }
}

// "0." is accepted as zero; the dialog closes with no message.
TEST_F(AutoStitchDialogTest, ZeroWithAPointIsANumber) {
  CAutoStitchSettingsDlg dialog(project, [&] { ++modified; });
  dialog.show();
  Set(&dialog.Rotation(), "0.");
  dialog.accept();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_DOUBLE_EQ(project.m_rotationLimit, 0.0);
  EXPECT_TRUE(notifier.Messages().empty());
}

// The integer fields are checked in order, and focus returns to the first bad one. Field 1307 at 9
// fails 10 to 95 first, leaving m_overlapFrom at 12. Then field 1309 at 51 fails 0 to 50, leaving
// m_perpendicular at 15. Once both are valid, the dialog accepts them.
TEST_F(AutoStitchDialogTest, IntegersCheckedInOrderWithFocusBack) {
  CAutoStitchSettingsDlg dialog(project, [&] { ++modified; });
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.Field(1307)->Edit()->setText("9");
  dialog.Field(1309)->Edit()->setText("51");
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(notifier.Messages().size(), 1u);
  EXPECT_EQ(notifier.Messages()[0], "Please enter an integer between 10 and 95.");
  EXPECT_TRUE(dialog.Field(1307)->hasFocus());
  EXPECT_EQ(project.m_overlapFrom, 12);
  dialog.Field(1307)->Edit()->setText("10");
  dialog.accept();
  EXPECT_EQ(notifier.Messages().back(), "Please enter an integer between 0 and 50.");
  EXPECT_EQ(project.m_perpendicular, 15);
  dialog.Field(1309)->Edit()->setText("50");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(project.m_overlapFrom, 10);
  EXPECT_EQ(project.m_perpendicular, 50);
}

// Save writes the project's stored 7.5 as 750, in hundredths of a degree, not the 3 typed into the
// second dialog.
TEST_F(AutoStitchDialogTest, SaveWritesTheStoredValuesNotTheEdits) {
  CAutoStitchSettingsDlg dialog(project, [&] { ++modified; });
  dialog.show();
  Set(&dialog.Rotation(), "7.5");
  dialog.accept();
  ASSERT_DOUBLE_EQ(project.m_rotationLimit, 7.5);
  CAutoStitchSettingsDlg again(project, {});
  again.show();
  Set(&again.Rotation(), "3");
  again.OnSaveDefaults();
  EXPECT_EQ(UserProfile().GetInt("Settings\\Options\\Auto Stitching Advanced Options", "rotation", -1), 750);
}

// Reset calls the modified callback once, stores resolution 1, shows "1" and "6.0", and writes
// rotation 600 to the profile.
TEST_F(AutoStitchDialogTest, ResetShowsAndStoresTheDefaults) {
  project.m_resolution = 4;
  project.m_rotationLimit = 12;
  CAutoStitchSettingsDlg dialog(project, [&] { ++modified; });
  dialog.OnReset();
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(project.m_resolution, 1);
  EXPECT_EQ(dialog.Field(1306)->text(), "1");
  EXPECT_EQ(dialog.Rotation().text(), "6.0");
  EXPECT_EQ(UserProfile().GetInt("Settings\\Options\\Auto Stitching Advanced Options", "rotation", -1), 600);
}

// The hint first shows the resolution text, then follows the focus to field 1308 and the rotation
// field. F1 adds context 0x20172 to the help history.
TEST_F(AutoStitchDialogTest, HintsFollowTheFocusAndF1OpensHelp) {
  CAutoStitchSettingsDlg dialog(project, {});
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  const QString first = dialog.Hint().text();
  EXPECT_TRUE(first.startsWith("High pattern recognition resolution"));
  dialog.Field(1308)->setFocus();
  test::ProcessEventsFor(5);
  EXPECT_TRUE(dialog.Hint().text().startsWith("Narrowing the search area"));
  dialog.Rotation().setFocus();
  test::ProcessEventsFor(5);
  EXPECT_TRUE(dialog.Hint().text().startsWith("Rotation search is used only"));
  QTest::keyClick(&dialog, Qt::Key_F1);
  ASSERT_FALSE(HelpService::Instance().History().empty());
  EXPECT_EQ(HelpService::Instance().History().back(), 0x20172);
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

// The option fields as a person leaves them: clicked into, typed over, then
// Tab to the next field. The value is kept as typed (clamped), the hint
// follows the focus, and the distortion field shows the value kept.
class KeyboardOptionPages : public OptionPagesTest {
 protected:
  // The frame is shown at 1200 x 900, and the test waits until it is the active window, so real
  // mouse clicks give focus.
  void SetUp() override {
    OptionPagesTest::SetUp();
    frame().showNormal();
    frame().resize(1200, 900);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  }
  // Clicks the widget's centre, mapped into frame coordinates and sent through the frame's window,
  // then pumps events so the focus change is handled.
  void ClickOn(QWidget* widget) {
    QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, widget->mapTo(&frame(), widget->rect().center()));
    test::ProcessEventsFor(5);
  }
  // Ctrl+A selects the old text, the new text is typed, and Tab moves focus on so the field
  // commits its value.
  void TypeAndTab(QWidget* field, const QString& text) {
    ClickOn(field);
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    test::ProcessEventsFor(5);
  }
};

// On the keyboard path, 35 stores 0.35 and marks the project. For distortion, the field shows the
// clamped value once Tab moves focus away: 30 shows 25, -40 shows -25, and x shows 0.
TEST_F(KeyboardOptionPages, FieldsCommitWhenTheFocusLeaves) {
  CProjectView& view = Open(kTypeImageStitching);
  COptionsPage& page = Show<COptionsPage>(view, 244);
  ASSERT_NE(page.Blending(), nullptr);
  ClearModified();
  TypeAndTab(page.Blending(), "35");
  EXPECT_DOUBLE_EQ(g_project.m_blending, 0.35);
  EXPECT_TRUE(Modified());
  EXPECT_NE(QApplication::focusWidget(), page.Blending());
  // Clicking into the field shows its hint.
  ClickOn(page.Blending());
  EXPECT_EQ(page.Hint().text(), HintText(10556));
  // The distortion field is looked up by control id and read as a spin box below.
  QWidget* distortion = page.Control(1279);
  ASSERT_NE(distortion, nullptr);
  const struct {
    const char* typed;
    int kept;
    const char* shown;
  } cases[] = {{"30", 25, "25"}, {"-40", -25, "-25"}, {"7", 7, "7"}, {"x", 0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeAndTab(distortion, c.typed);
    EXPECT_EQ(g_project.m_distortion, c.kept);
    EXPECT_EQ(qobject_cast<QAbstractSpinBox*>(distortion)->text(), c.shown);
  }
  ClickOn(distortion);
  EXPECT_EQ(page.Hint().text(), HintText(10571));
}

}  // namespace
}  // namespace rovane
