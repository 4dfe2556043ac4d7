// The lens page of a Photo Stitching project and the stock-lens dialogs: what
// typing and arrow steps store in the project and the settings file, the
// stock-lens folders as Add, Edit and Delete leave them, the checks of a new
// stock lens and the film conversion of a lens found by the Lens Wizard.
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/Numbers.h"
#include "core/RunState.h"
#include "core/StockLens.h"
#include "engine/ProjectRun.h"
#include "imagewin/StatusBarWidget.h"
#include "platform/ProfileStore.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/frame/GuiRunSink.h"
#include "shell/project/LensPage.h"
#include "tests/engine/LensPhotos.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// A fractional value moves to the neighbouring whole number in the step's direction (35.5 up gives
// 36, down gives 35). An already whole value moves a full step (35 up gives 36). Negative values
// follow the same rule (-2.25 down gives -3).
TEST(LensArithmetic, StepsLandOnWholeNumbers) {
  EXPECT_DOUBLE_EQ(WholeAfterStep(35.5, 1), 36.0);
  EXPECT_DOUBLE_EQ(WholeAfterStep(35.5, -1), 35.0);
  EXPECT_DOUBLE_EQ(WholeAfterStep(35.0, 1), 36.0);
  EXPECT_DOUBLE_EQ(WholeAfterStep(-2.25, -1), -3.0);
}

// Keeping the angle of view scales the focal length by the ratio of the two frame widths: 50 ×
// 28.8 / 36 = 40. The two last arguments are the photo's width and height; if either is zero, the
// ratio is not applied.
TEST(LensArithmetic, FilmConversionKeepsTheFieldOfView) {
  // Frame widths 36 and 28.8 mm of a landscape photo.
  EXPECT_NEAR(FocalForFilm(50.0, 0, 1, 300, 200), 40.0, 1e-9);
  // No image, or a side of zero: the focal length stays.
  EXPECT_DOUBLE_EQ(FocalForFilm(50.0, 0, 1, 0, 0), 50.0);
  EXPECT_DOUBLE_EQ(FocalForFilm(50.0, 0, 6, 300, 0), 50.0);
}

// Each test gets its own user and shipped stock-lens folders under the fixture's directory. They
// are named through environment variables before the desktop starts, so the lens page lists only
// the lenses the test itself writes.
class LensPageTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    userLenses = dir / "user";
    shippedLenses = dir / "shipped";
    std::filesystem::create_directories(userLenses);
    std::filesystem::create_directories(shippedLenses);
    setenv("ROVANE_LENS_DIR", userLenses.c_str(), 1);
    setenv("ROVANE_SHIPPED_LENS_DIR", shippedLenses.c_str(), 1);
    // The variables must be set before Start, or the desktop would read other lens folders. The
    // test stops unless Start reports -1.
    ASSERT_EQ(Start(), -1);
  }
  void TearDown() override {
    // The variables are removed before the base teardown so no later test inherits these folders.
    unsetenv("ROVANE_LENS_DIR");
    unsetenv("ROVANE_SHIPPED_LENS_DIR");
    DesktopTest::TearDown();
  }
  // Writes name.lens into the folder with the given focal length and distortion, and puts the one
  // misalignment value in both misalignment slots. The test fails with the archive's error text
  // unless SaveStockLensFile returns 1.
  static void WriteLens(const std::filesystem::path& folder, const std::string& name, double focal, int distortion = 0,
                        double misalignment = 0.0, const std::string& description = "") {
    CStockLens lens;
    lens.m_name = name;
    lens.m_description = description;
    lens.SetLens({focal, 1.0, misalignment, misalignment, 0, 0, distortion});
    ArchiveError error;
    ASSERT_EQ(SaveStockLensFile((folder / (name + ".lens")).string(), lens, error), 1) << error.text;
  }
  // Resets the global project to Photo Stitching defaults with choice 1 (custom) or 2 (stock),
  // opens a project window, and makes the lens page current. The modified flag is cleared last, so
  // later checks of Modified see only what the test itself did.
  CPropLensSettings& Open(int autoFitLens = 1, const std::string& stockName = "") {
    g_project.Clear();
    g_project.m_type = kTypePhotoStitching;
    g_project.ResetToDefaults();
    g_project.m_autoFitLens = autoFitLens;
    g_project.m_stockLensName = stockName;
    // As a project read from its file: holding its stock lens.
    if (autoFitLens == 2) g_project.LoadActiveStockLens();
    frame().CreateProjectWindow(std::make_unique<CProjectDoc>());
    // Events are processed so the window's sheet has its pages before it is searched.
    test::ProcessEventsFor(10);
    CProjectView& view = *frame().ProjectView();
    for (int i = 0; i < view.Sheet()->count(); ++i)
      if (auto* page = dynamic_cast<CPropLensSettings*>(view.Sheet()->widget(i))) {
        view.Sheet()->setCurrentIndex(i);
        test::ProcessEventsFor(5);
        frame().ProjectDoc()->SetModifiedFlag(false);
        return *page;
      }
    ADD_FAILURE() << "no lens page";
    // The function returns a reference, so with no lens page the test cannot go on.
    std::abort();
  }
  bool Modified() { return frame().ProjectDoc()->IsModified(); }
  void ClearModified() { frame().ProjectDoc()->SetModifiedFlag(false); }
  // Reads an integer option kept for Photo Stitching in the settings file. It returns -99999 when
  // the key is absent, a value no test expects.
  static int32_t Stored(const char* name) {
    int32_t v = -99999;
    UserProfile().Load().TryGetInt("Settings\\Options\\Photo Stitching Mode", name, v);
    return v;
  }
  static std::string StoredName() {
    // Returns "?" when the key is missing, so an empty stored name can be told from none.
    return UserProfile().Load().GetString("Settings\\Options\\Photo Stitching Mode", "active stock lens", "?");
  }
  static QStringList Listed(CPropLensSettings& page) {
    QStringList names;
    // Names come back in the list's display order, which the tests compare against the expected
    // sort.
    for (int i = 0; i < page.List().count(); ++i) names << page.List().item(i)->text();
    return names;
  }
  // Answers the next New Stock Lens dialog with this name.
  static void AnswerNewLens(const QString& name, const QString& focal = {}) {
    // The callback runs on the next modal dialog. The focal field is filled only when a value is
    // given, so an empty focal leaves the dialog's own value.
    test::AnswerNextModal([name, focal](QDialog& d) {
      auto& dialog = dynamic_cast<CNewStockLensDlg&>(d);
      dialog.SetName(name);
      if (!focal.isEmpty()) dialog.Field(1203)->setText(focal);
      dialog.accept();
    });
  }

  std::filesystem::path userLenses, shippedLenses;
};

// Each case types into one box and checks the clamped project value and the settings integer.
// Focal length and tilt are stored times 100, and 35.559 is stored as 3555, not rounded up;
// distortion is stored as typed. The lowest focal length is 13.5, or 14.5 with fisheye.
TEST_F(LensPageTest, TypedValuesAreClampedAndStored) {
  CPropLensSettings& page = Open();
  const struct {
    QLineEdit* edit;
    bool fisheye;
    const char* typed;
    double project;
    const char* setting;
    int32_t stored;
  } cases[] = {
      {page.FocalSpin().Edit(), false, "10", 13.5, "focal length", 1350},
      {page.FocalSpin().Edit(), true, "10", 14.5, "focal length", 1450},
      {page.FocalSpin().Edit(), false, "400", 300.0, "focal length", 30000},
      {page.FocalSpin().Edit(), false, "35.559", 35.559, "focal length", 3555},
      {page.TiltSpin().Edit(), false, "80", 75.0, "tilt", 7500},
      {page.TiltSpin().Edit(), false, "-80", -75.0, "tilt", -7500},
      {page.DistortionSpin().Edit(), false, "30", 25.0, "distortion", 25},
      {page.DistortionSpin().Edit(), false, "-30", -25.0, "distortion", -25},
  };
  for (const auto& c : cases) {
    // The box is clicked only when its state differs, since a click toggles it.
    if (page.Fisheye().isChecked() != c.fisheye) page.Fisheye().click();
    // Cleared before each case, so every case must mark the project modified on its own.
    ClearModified();
    test::TypeOver(c.edit, c.typed);
    // Chooses the project field that belongs to the edited box.
    const double inProject = c.edit == page.FocalSpin().Edit()  ? g_project.m_focalLength
                             : c.edit == page.TiltSpin().Edit() ? g_project.m_tilt
                                                                : g_project.m_distortion;
    EXPECT_DOUBLE_EQ(inProject, c.project) << c.typed;
    EXPECT_EQ(Stored(c.setting), c.stored) << c.typed;
    EXPECT_TRUE(Modified()) << c.typed;
  }
  // Leaving the field shows the value kept.
  QFocusEvent out(QEvent::FocusOut);
  // The last focal length typed was 35.559; the later cases edit tilt and distortion only. On
  // leaving the field it is shown to two decimals as 35.56, while the settings file holds 3555.
  QApplication::sendEvent(page.FocalSpin().Edit(), &out);
  EXPECT_EQ(page.FocalSpin().Edit()->text(), "35.56");
}

TEST_F(LensPageTest, ArrowStepsLandOnWholeMillimetres) {
  CPropLensSettings& page = Open();
  test::TypeOver(page.FocalSpin().Edit(), "35.50");
  // 35.50 stepped up gives 36.00, written to the project and stored as 3600.
  page.FocalSpin().stepBy(1);
  EXPECT_EQ(page.FocalSpin().Edit()->text(), "36.00");
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 36.0);
  EXPECT_EQ(Stored("focal length"), 3600);
  test::TypeOver(page.FocalSpin().Edit(), "35.50");
  // Cleared after typing, so only the arrow step can mark the project modified.
  ClearModified();
  page.FocalSpin().stepBy(-1);
  EXPECT_EQ(page.FocalSpin().Edit()->text(), "35.00");
  EXPECT_TRUE(Modified());
  // The spin's own range does not limit: only the lens's.
  test::TypeOver(page.FocalSpin().Edit(), "299.5");
  page.FocalSpin().stepBy(1);
  EXPECT_EQ(page.FocalSpin().Edit()->text(), "300.00");
  // 300 is the focal length's upper limit, so a further step leaves it at 300.00.
  page.FocalSpin().stepBy(1);
  EXPECT_EQ(page.FocalSpin().Edit()->text(), "300.00");
}

TEST_F(LensPageTest, OpeningThePageWritesNothing) {
  WriteLens(userLenses, "Zoom", 80.0, 0, 0.0, "a zoom");
  {
    // Stores a custom lens of 24 mm with the custom choice in the settings file before any page
    // opens.
    CProject custom;
    custom.m_type = kTypePhotoStitching;
    custom.m_focalLength = 24.0;
    custom.m_autoFitLens = 1;
    custom.SaveAllOptions();
  }
  // A snapshot of the settings text; opening the page with either choice must leave it byte for
  // byte the same.
  const std::string before = test::ReadProfileText();
  for (int choice : {1, 2}) {
    CPropLensSettings& page = Open(choice, "Zoom");
    EXPECT_EQ(test::ReadProfileText(), before) << choice;
    EXPECT_FALSE(Modified());
    // With a stock lens the custom group shows the custom lens kept last.
    if (choice == 2) {
      // The stock lens Zoom is 80 mm, yet the focal box shows the stored custom 24 mm. The
      // description comes from Zoom's lens file.
      EXPECT_EQ(page.FocalSpin().Edit()->text(), "24.00");
      EXPECT_EQ(page.Description().toPlainText(), "a zoom");
      EXPECT_FALSE(page.Control(1270)->isEnabled());
      EXPECT_TRUE(page.Control(1271)->isEnabled());
    }
  }
}

TEST_F(LensPageTest, WithoutLensesTheStockChoiceIsOff) {
  // With no lens files the stock choice is unavailable, even though the project names a stock
  // lens.
  CPropLensSettings& page = Open(2, "Gone");
  EXPECT_FALSE(page.StockRadio().isEnabled());
  EXPECT_EQ(page.List().count(), 0);
}

TEST_F(LensPageTest, AddWithTheCustomChoiceKeepsTheCustomLens) {
  CPropLensSettings& page = Open(1);
  EXPECT_FALSE(page.StockRadio().isEnabled());
  // The project's lens before the Add, which the Add must not change while the custom choice is in
  // use.
  const LensParameters custom = g_project.Lens();
  AnswerNewLens("Tele", "200");
  static_cast<QPushButton*>(page.Control(1208))->click();
  EXPECT_TRUE(std::filesystem::exists(userLenses / "Tele.lens"));
  EXPECT_EQ(Listed(page), (QStringList{"Tele"}));
  EXPECT_TRUE(page.StockRadio().isEnabled());
  EXPECT_EQ(g_project.Lens(), custom);
  EXPECT_EQ(g_project.m_stockLensName, "");
  EXPECT_EQ(StoredName(), "");
  // Picking the stock choice now loads it.
  page.StockRadio().click();
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 200.0);
  EXPECT_EQ(g_project.m_stockLensName, "Tele");
}

// "beta" sits between "Alpha" and "Gamma", so the list is sorted without regard to case.
TEST_F(LensPageTest, StockLensesAreListedSelectedAddedAndDeleted) {
  WriteLens(userLenses, "beta", 50.0);
  WriteLens(userLenses, "Alpha", 28.0);
  WriteLens(userLenses, "Gamma", 135.0);
  CPropLensSettings& page = Open(2, "beta");
  EXPECT_EQ(Listed(page), (QStringList{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ(page.List().currentItem()->text(), "beta");

  // Add: written, listed and selected; with the stock choice it is the lens.
  AnswerNewLens("Al", "21");
  static_cast<QPushButton*>(page.Control(1208))->click();
  EXPECT_TRUE(std::filesystem::exists(userLenses / "Al.lens"));
  EXPECT_EQ(Listed(page), (QStringList{"Al", "Alpha", "beta", "Gamma"}));
  EXPECT_EQ(page.List().currentItem()->text(), "Al");
  EXPECT_EQ(g_project.m_stockLensName, "Al");
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 21.0);
  EXPECT_EQ(StoredName(), "Al");

  // Edit under the name that begins another's keeps the other.
  page.List().setCurrentRow(1);
  // The Edit dialog opens holding the selected lens's name, so row 1 must be Alpha.
  test::AnswerNextModal([](QDialog& d) {
    auto& dialog = dynamic_cast<CNewStockLensDlg&>(d);
    EXPECT_EQ(dialog.Name(), "Alpha");
    dialog.SetName("Al");
    dialog.accept();
  });
  static_cast<QPushButton*>(page.Control(1277))->click();
  // Still four names: Alpha is not taken as Al, and Al is not listed twice.
  EXPECT_EQ(Listed(page), (QStringList{"Al", "Alpha", "beta", "Gamma"}));

  // Delete of a middle lens loads the one before it.
  page.List().setCurrentRow(2);
  ClearModified();
  static_cast<QPushButton*>(page.Control(1242))->click();
  EXPECT_FALSE(std::filesystem::exists(userLenses / "beta.lens"));
  EXPECT_EQ(Listed(page), (QStringList{"Al", "Alpha", "Gamma"}));
  EXPECT_EQ(page.List().currentItem()->text(), "Alpha");
  EXPECT_EQ(g_project.m_stockLensName, "Alpha");
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 28.0);
  // Loading the lens before the deleted one marks the project modified.
  EXPECT_TRUE(Modified());

  // The last one gone: the custom lens, the stock choice off.
  for (int i = 0; i < 3; ++i) static_cast<QPushButton*>(page.Control(1242))->click();
  EXPECT_EQ(page.List().count(), 0);
  EXPECT_EQ(page.Choice(), 0);
  EXPECT_EQ(g_project.m_autoFitLens, 1);
  EXPECT_FALSE(page.StockRadio().isEnabled());
  EXPECT_TRUE(page.Control(1270)->isEnabled());
  EXPECT_EQ(StoredName(), "");
  EXPECT_TRUE(notifier.Messages().empty());
}

TEST_F(LensPageTest, ShippedLensesStayWhenDeleted) {
  WriteLens(shippedLenses, "Shipped", 35.0);
  WriteLens(shippedLenses, "Hidden", 20.0);
  // A user lens with the same name as a shipped one is listed once and loaded in its place: 90 mm,
  // not 20 mm.
  WriteLens(userLenses, "Hidden", 90.0);
  CPropLensSettings& page = Open(2, "Hidden");
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 90.0);
  // The user's lens goes; the shipped one of its name is listed and loaded.
  static_cast<QPushButton*>(page.Control(1242))->click();
  EXPECT_EQ(Listed(page), (QStringList{"Hidden", "Shipped"}));
  EXPECT_EQ(page.List().currentItem()->text(), "Hidden");
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 20.0);
  EXPECT_TRUE(notifier.Messages().empty());
  // A shipped lens cannot be deleted and stays.
  page.List().setCurrentRow(1);
  // Row 1 is the shipped lens. The delete reports a failure, and both the file and the list stay.
  static_cast<QPushButton*>(page.Control(1242))->click();
  EXPECT_TRUE(std::filesystem::exists(shippedLenses / "Shipped.lens"));
  EXPECT_EQ(Listed(page), (QStringList{"Hidden", "Shipped"}));
  EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{"Unable to delete the lens file."}));
}

TEST_F(LensPageTest, CustomChoiceTakesTheWholeCustomLens) {
  WriteLens(userLenses, "Odd", 60.0, 7, 3.0);
  {
    // The settings file holds a custom lens of 24 mm with distortion 0, while the stock choice
    // names Odd.
    CProject custom;
    custom.m_type = kTypePhotoStitching;
    custom.m_focalLength = 24.0;
    custom.m_distortion = 0;
    custom.m_autoFitLens = 2;
    custom.m_stockLensName = "Odd";
    custom.SaveAllOptions();
  }
  CPropLensSettings& page = Open(2, "Odd");
  // Opening with the stock choice loads Odd's distortion 7 and misalignment 3.
  EXPECT_EQ(g_project.m_distortion, 7);
  EXPECT_DOUBLE_EQ(g_project.m_misalignment1, 3.0);
  // Switching to custom brings back every custom value from the settings file, including both
  // misalignments. It does not keep Odd's values.
  page.CustomRadio().click();
  EXPECT_EQ(g_project.m_autoFitLens, 1);
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, 24.0);
  EXPECT_EQ(g_project.m_distortion, 0);
  EXPECT_DOUBLE_EQ(g_project.m_misalignment1, 0.0);
  EXPECT_DOUBLE_EQ(g_project.m_misalignment2, 0.0);
  EXPECT_EQ(Stored("auto fit lens"), 1);
  EXPECT_TRUE(Modified());
  // Back to the stock lens: the settings keep the custom lens.
  page.StockRadio().click();
  EXPECT_EQ(g_project.m_distortion, 7);
  EXPECT_EQ(Stored("focal length"), 2400);
  EXPECT_EQ(Stored("distortion"), 0);
  EXPECT_EQ(Stored("auto fit lens"), 2);
  EXPECT_EQ(StoredName(), "Odd");
}

TEST_F(LensPageTest, FineTuningNeedsImagesOneAndTwo) {
  CPropLensSettings& page = Open();
  // The project gets images numbered 1 and 3, but none numbered 2.
  for (int number : {1, 3}) {
    auto image = std::make_unique<CImage>();
    image->m_number = number;
    g_project.AddImage(std::move(image));
  }
  // The button stays enabled; the missing image is reported only when it is clicked.
  EXPECT_TRUE(page.FineTuning().isEnabled());
  page.FineTuning().click();
  ASSERT_EQ(notifier.Messages().size(), 1u);
  // rfind from position 0 finds the text only at the start, so this checks that the message begins
  // with it.
  EXPECT_EQ(notifier.Messages()[0].rfind("Orvanta Kelvaro needs some source images", 0), 0u);
  EXPECT_FALSE(Modified());
}

TEST_F(LensPageTest, FineTuningMovesTheLensTowardsTheCamera) {
  CPropLensSettings& page = Open();
  // Starting guesses that differ from the camera used for the photos.
  test::TypeOver(page.FocalSpin().Edit(), "38");
  test::TypeOver(page.TiltSpin().Edit(), "0");
  const synthetic::SphereScene scene = test::LensScene();
  for (int number : {1, 2}) {
    // Both photos come from one synthetic scene with a 35 mm camera and a third argument of 5;
    // they differ only in the second argument, 0 and 30.
    std::unique_ptr<CRasterImage> photo =
        test::Shoot(scene, test::LensCamera(35.0, number == 1 ? 0.0 : 30.0, 5.0, 396, 264));
    const std::string path = dir / (std::to_string(number) + ".bmp");
    ASSERT_EQ(photo->SaveToFile(path, kFormatBMP, photo->BitsPerPixel(), 0, 0, 0, 2), 1);
    auto record = std::make_unique<CImage>();
    record->m_number = number;
    record->m_path = path;
    // The image record carries the photo's size as well as its path.
    record->SetSize(photo->Width(), photo->Height());
    g_project.AddImage(std::move(record));
  }
  ClearModified();
  // The search's progress shows in the status bar's load and save pane.
  auto& bar = dynamic_cast<CZelStatusBarWidget&>(frame().StatusBar());
  std::vector<std::string> shown;
  const QMetaObject::Connection watch =
      QObject::connect(&frame().RunMessages(), &GuiRunSink::fineTuneProgress, [&bar, &shown](int) {
        if (bar.Model().IsShown(StatusBarModel::kLoadSave)) shown.push_back(bar.Model().Text(StatusBarModel::kLoadSave));
      });
  page.FineTuning().click();
  QObject::disconnect(watch);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "Doing lens fine tuning");
  EXPECT_FALSE(bar.Model().IsShown(StatusBarModel::kLoadSave));
  EXPECT_TRUE(notifier.Messages().empty());
  // The fitted lens must come within 3 mm of the camera's 35 mm, and within 5 of the scene's 5 for
  // tilt.
  EXPECT_LT(std::abs(g_project.m_focalLength - 35.0), 3.0);
  EXPECT_LT(std::abs(g_project.m_tilt - 5.0), 5.0);
  // The boxes show the fitted values at two decimals, as FormatFixed writes them.
  EXPECT_EQ(page.FocalSpin().Edit()->text().toStdString(), FormatFixed(g_project.m_focalLength, 2));
  EXPECT_EQ(page.TiltSpin().Edit()->text().toStdString(), FormatFixed(g_project.m_tilt, 2));
  EXPECT_TRUE(Modified());
  EXPECT_EQ(g_fineTuningFromPage, 0);

  // A second photo that cannot be read: the failure is told once.
  std::filesystem::remove(dir / "2.bmp");
  const double focal = g_project.m_focalLength;
  ClearModified();
  page.FineTuning().click();
  EXPECT_EQ(notifier.Messages().size(), 1u);
  EXPECT_DOUBLE_EQ(g_project.m_focalLength, focal);
  EXPECT_FALSE(Modified());
  EXPECT_EQ(g_fineTuningFromPage, 0);
  // Cleared so the next test does not start with this run's project.
  g_runProject.Clear();
}

// A run that reports progress until it is asked to stop.
int RunUntilStopped(CProjectRun& run) {
  ProgressReporter progress(run.Sink(), WM_RUN_PROGRESS);
  for (int i = 0; i < 6000; ++i) {
    if (progress.Report(1, i % 100) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return g_errorStatus.FailureValue();
}

TEST_F(LensPageTest, FineTuningIsOffWhileARunIsActive) {
  CPropLensSettings& page = Open();
  AddImages({MakeImage("1.bmp"), MakeImage("2.bmp")});
  ASSERT_EQ(g_project.GetImageCount(), 2);
  // The run function is replaced for this test only and removed at its end.
  SetRunFunction(kTypePhotoStitching, RunUntilStopped);
  EXPECT_TRUE(page.FineTuning().isEnabled());
  frame().RunCommand(kCmdFullRun);
  ASSERT_TRUE(frame().Runs().IsRunActive());
  EXPECT_FALSE(page.FineTuning().isEnabled());
  // Invoked all the same, it leaves the lens and the working copy alone.
  ClearModified();
  const LensParameters lens = g_project.Lens();
  // Called directly, bypassing the disabled button. It must show no message and leave the lens and
  // the modified flag unchanged.
  page.OnFineTuning();
  EXPECT_TRUE(notifier.log.empty());
  EXPECT_EQ(g_project.Lens(), lens);
  EXPECT_FALSE(Modified());
  EXPECT_EQ(g_fineTuningFromPage, 0);

  frame().RunCommand(kCmdStopRunning);
  // Waits up to 30000 for the run to end and the button to be enabled again.
  test::ProcessEventsFor(30000, [&] { return !frame().Runs().IsRunActive() && page.FineTuning().isEnabled(); });
  EXPECT_TRUE(page.FineTuning().isEnabled());
  EXPECT_TRUE(notifier.log.empty());
  // The stop request and the join make sure the run has finished before its function is removed
  // and the run project cleared.
  RunController::RequestStop();
  frame().Runs().Join();
  SetRunFunction(kTypePhotoStitching, nullptr);
  g_runProject.Clear();
}

// Each case breaks a rule, and some break two. Only the first rule in the dialog's order is
// reported: name, then focal length, then tilt (-76 beside distortion 30), then distortion (26
// beside horizontal 11), then horizontal before vertical. Each case also checks which field gets
// the focus.
TEST_F(LensPageTest, NewStockLensChecksInOrder) {
  const struct {
    const char* name;
    const char* focal;
    bool fisheye;
    const char* tilt;
    const char* distortion;
    const char* horizontal;
    const char* vertical;
    const char* message;
    int focus;
  } cases[] = {
      {"", "5", false, "99", "99", "99", "99", "Please enter a lens name!", 1243},
      {"x", "14", true, "0", "0", "0", "0", "Focal length must be between 14.5 and 300 mm for fisheye lenses.", 1203},
      {"x", "13", false, "0", "0", "0", "0", "Focal length must be between 13.5 and 300 mm.", 1203},
      {"x", "301", false, "0", "0", "0", "0", "Focal length must be between 13.5 and 300 mm.", 1203},
      {"x", "35", false, "-76", "30", "0", "0", "Tilt angle must be between -75 and 75 degrees.", 1206},
      {"x", "35", false, "0", "26", "11", "0", "Distortion factor must be between -25 and 25.", 1279},
      {"x", "35", false, "0", "0", "-11", "11", "Horizontal and Vertical Misalignment should be between -10 and 10",
       1319},
      {"x", "35", false, "0", "0", "0", "11", "Horizontal and Vertical Misalignment should be between -10 and 10",
       1321},
  };
  CProject project;
  for (const auto& c : cases) {
    CNewStockLensDlg dialog(project);
    dialog.show();
    dialog.SetName(c.name);
    dialog.Field(1203)->setText(c.focal);
    dialog.findChild<QCheckBox*>("Control1207")->setChecked(c.fisheye);
    dialog.Field(1206)->setText(c.tilt);
    dialog.Field(1279)->setText(c.distortion);
    dialog.Field(1319)->setText(c.horizontal);
    dialog.Field(1321)->setText(c.vertical);
    // The log is cleared so Messages holds only what this accept reported.
    notifier.log.clear();
    dialog.accept();
    EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{c.message})) << c.message;
    // A number field takes the focus through its arrowed box.
    QWidget* field = dialog.Field(c.focus);
    // qobject_cast gives null when the field's parent is not an EditSpin, and then the field
    // itself must have the focus.
    QWidget* box = qobject_cast<EditSpin*>(field->parentWidget());
    EXPECT_EQ(dialog.focusWidget(), box ? box : field) << c.message;
    // A result of 0 means the accept was refused.
    EXPECT_EQ(dialog.result(), 0);
  }
  // A name that is no file name: told, nothing written, the dialog stays.
  CNewStockLensDlg dialog(project);
  dialog.show();
  // "../x" would point outside the lens folder. Neither that file nor anything in the user folder
  // may be written.
  dialog.SetName("../x");
  dialog.Field(1203)->setText("35");
  notifier.log.clear();
  dialog.accept();
  EXPECT_EQ(notifier.Messages().size(), 1u);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(std::filesystem::exists(dir / "x.lens"));
  EXPECT_TRUE(std::filesystem::is_empty(userLenses));
}

TEST_F(LensPageTest, SaveStockLensConvertsTheFilm) {
  const struct {
    int width, height, arrangement;
    bool image;
    const char* shown;
  } cases[] = {
      {300, 200, 0, true, "40.00"},   // landscape: 50 x 28.8 / 36
      {200, 300, 1, true, "40.00"},   // portrait photos in a column are landscape frames
      {200, 300, 0, true, "33.75"},   // portrait in a row: 50 x 16.2 / 24
      {300, 200, 0, false, "50.00"},  // no image: kept
  };
  // Each case gives the dialog its own project. The focal length starts at 50 mm on film 0, with
  // the image's shape and arrangement from the case.
  for (const auto& c : cases) {
    CProject lens;
    lens.m_focalLength = 50.0;
    lens.m_filmFormat = 0;
    lens.m_arrangement = c.arrangement;
    if (c.image) {
      auto image = std::make_unique<CImage>();
      image->SetSize(c.width, c.height);
      lens.AddImage(std::move(image));
    }
    const double before = g_project.m_focalLength;
    CSaveStockLensDlg dialog(lens);
    // Changing the film converts the dialog's project in place: both its film and its focal length
    // change. The global project stays untouched.
    dialog.Film().setCurrentIndex(1);
    EXPECT_EQ(dialog.FocalText().text(), c.shown);
    EXPECT_EQ(lens.m_filmFormat, 1);
    EXPECT_EQ(QString::fromStdString(FormatFixed(lens.m_focalLength, 2)), c.shown);
    EXPECT_DOUBLE_EQ(g_project.m_focalLength, before);
    // No name: told, and the dialog stays.
    notifier.log.clear();
    // Even after the conversion, an empty name still stops the dialog from closing.
    dialog.accept();
    EXPECT_EQ(notifier.Messages(), (std::vector<std::string>{"Please enter a lens name!"}));
    EXPECT_EQ(dialog.result(), 0);
  }
}

TEST_F(LensPageTest, LensResultDialogTexts) {
  CLensResultDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Result");
  QStringList buttons;
  for (auto* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_TRUE(buttons.contains("New Stock Lens"));
  EXPECT_TRUE(buttons.contains("Cancel"));
  // Exactly three labels, while the buttons are only checked to include the two named texts.
  EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 3);
}

}  // namespace
}  // namespace rovane
