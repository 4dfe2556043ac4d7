// The pictures of the help pages, taken from the program itself: each scene
// follows the help's own steps on the sample projects and saves the window as
// the page shows it. Runs only when ROVANE_HELP_PICTURES names the folder to
// write into (scripts/screenshots sets it, on a real X server).
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "imagewin/ImageChildFrame.h"
#include "imagewin/MovieDialogs.h"
#include "imagewin/SaveImageAs.h"
#include "imagewin/SaveOptions.h"
#include "imagewin/StatusBarWidget.h"
#include "shell/DesktopFixture.h"
#include "shell/dialogs/DialogTexts.h"
#include "shell/dialogs/LensDialogs.h"
#include "shell/dialogs/ProjectDialogs.h"
#include "shell/project/ProjectWindow.h"

namespace rovane {
namespace {

namespace fs = std::filesystem;

// Widest picture a help page shows at its natural size.
constexpr int kPictureWidth = 760;

class HelpPictures : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    m_folder = qEnvironmentVariable("ROVANE_HELP_PICTURES");
    if (m_folder.isEmpty()) GTEST_SKIP() << "ROVANE_HELP_PICTURES names no folder";
    QProcess samples;
    samples.start(ROVANE_BINARY_DIR "/bin/rovane-make-samples", {QString::fromStdString(dir.path().string())});
    ASSERT_TRUE(samples.waitForFinished(120000));
    ASSERT_EQ(samples.exitCode(), 0);
  }

  void Save(QWidget* window, const char* name) {
    test::ProcessEventsFor(100);
    QImage picture = window->grab().toImage();
    if (picture.width() > kPictureWidth)
      picture = picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
    ASSERT_TRUE(picture.save(m_folder + "/" + name, "PNG")) << name;
  }

  void SaveDialog(QDialog& dialog, const char* name) {
    dialog.show();
    dialog.adjustSize();
    Save(&dialog, name);
    dialog.hide();
  }

  // The main window at a size a help page can show, its image windows laid
  // out as their mosaic.
  void ShowMosaic() {
    frame().showNormal();
    frame().resize(1100, 760);
    frame().RunCommand(kCmdOpenAllImages);
    test::ProcessEventsFor(200);
    frame().RunCommand(kCmdArrangeWindows);
    frame().RunCommand(kCmdFitToWindow);
  }

  // Starts Full Run (unless it is running already) and waits for its end.
  void FullRun(bool start = true) {
    if (start) frame().RunCommand(kCmdFullRun);
    test::ProcessEventsFor(180000, [this] {
      for (const std::string& text : notifier.Texts())
        if (text.find("successfully") != std::string::npos || text.find("error") != std::string::npos) return true;
      return false;
    });
    // The result fills the window area, as a person looks at it.
    if (CImageChildFrame* result = frame().ResultFrame()) {
      result->showMaximized();
      test::ProcessEventsFor(100);
    }
    frame().RunCommand(kCmdFitToWindow);
  }

  std::string Sample(const char* name) { return (dir.path() / name).string(); }

  QString m_folder;
};

TEST_F(HelpPictures, ImageStitching) {
  CNewProjectDlg kinds;
  SaveDialog(kinds, "new-project.png");
  CProject project;
  project.Clear();
  project.m_type = kTypeImageStitching;
  const NumberingDialogText* numbering = NumberingDialogTexts();
  for (int i = 0; i < kNumberingDialogCount; ++i)
    if (numbering[i].templateId == 141) {
      CNumberingDlg dialog(numbering[i], project, 101);
      SaveDialog(dialog, "image-numbering.png");
    }

  ASSERT_EQ(Start({Sample("ImageStitching.rvp")}), -1);
  // The Options page with its fields as the help names them.
  frame().showNormal();
  frame().resize(1100, 760);
  CProjectView* view = frame().ProjectView();
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < view->Sheet()->count(); ++i)
    if (view->Sheet()->tabText(i).remove('&') == "Options") view->Sheet()->setCurrentIndex(i);
  Save(frame().ProjectFrame(), "options-image-stitching.png");
  view->Sheet()->setCurrentIndex(0);
  // Images 1 and 2 alone, side by side, with the flags they share.
  ASSERT_TRUE(frame().OpenImageWindow(0));
  ASSERT_TRUE(frame().OpenImageWindow(1));
  frame().ProjectFrame()->showMinimized();
  frame().RunCommand(kCmdTileVertically);
  frame().RunCommand(kCmdFitToWindow);
  Save(&frame(), "flags-pair.png");
  frame().ProjectFrame()->showNormal();
  ShowMosaic();
  Save(&frame(), "image-stitching-windows.png");
  // The status bar during the run: the stage over its growing bar.
  frame().RunCommand(kCmdFullRun);
  auto* bar = dynamic_cast<CZelStatusBarWidget*>(&frame().StatusBar());
  ASSERT_NE(bar, nullptr);
  test::ProcessEventsFor(60000, [bar] {
    const StatusBarModel& m = bar->Model();
    return m.IsShown(StatusBarModel::kRun) && m.Percent(StatusBarModel::kRun) >= 20;
  });
  Save(frame().statusBar(), "status-run.png");
  FullRun(false);
  Save(&frame(), "image-stitching-result.png");
  // Save Image As, the type JPEG: its options.
  SaveSettings settings;
  settings.bits = 24;
  settings.quality = 30;
  CFormatOptionsDlg options(SaveOptionsModel(settings, kSaveJpeg), "/home/you/maps/city.jpg");
  SaveDialog(options, "save-options.png");
}

TEST_F(HelpPictures, PhotoStitchingAnd360Wrapping) {
  CProject project;
  project.Clear();
  project.m_type = kTypePhotoStitching;
  CPhotoOrganizationDlg organization(project);
  SaveDialog(organization, "photo-organization.png");

  ASSERT_EQ(Start({Sample("PhotoStitching.rvp")}), -1);
  frame().showNormal();
  frame().resize(1100, 760);
  CProjectView* view = frame().ProjectView();
  ASSERT_NE(view, nullptr);
  view->Sheet()->setCurrentIndex(2);
  Save(frame().ProjectFrame(), "photo-stitching-lens.png");
  view->Sheet()->setCurrentIndex(0);
  ShowMosaic();
  Save(&frame(), "photo-stitching-windows.png");
  FullRun();
  Save(&frame(), "photo-stitching-result.png");

  // The panorama goes on into a 360 Wrapping project.
  ASSERT_NE(frame().ResultFrame(), nullptr);
  const std::string pano = Sample("panorama.jpg");
  ASSERT_EQ(frame().ResultFrame()->Document().Bitmap().SaveToFile(pano, kFormatJPEG, 24, 20, 0, 0, 2), 1);
  notifier.Queue(Notifier::Answer::No);  // the result
  notifier.Queue(Notifier::Answer::No);  // the project
  NewProject(NewProjectKind::Wrapping360);
  AddImages({pano});
  ShowMosaic();
  Save(&frame(), "wrapping-window.png");
  CQtvrOptionsDlg movie;
  SaveDialog(movie, "movie-options.png");
}

TEST_F(HelpPictures, LensWizardAndCropping) {
  CProject project;
  project.Clear();
  project.m_type = kTypeLensWizard2;
  CInfoGatheringDlg info(project);
  SaveDialog(info, "lens-wizard-info.png");
  CLensResultDlg result;
  SaveDialog(result, "lens-wizard-result.png");

  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::LensWizard);
  AddImages({Sample("photo_1.jpg"), Sample("photo_2.jpg")});
  ShowMosaic();
  Save(&frame(), "lens-wizard-windows.png");

  notifier.Queue(Notifier::Answer::No);
  NewProject(NewProjectKind::Cropping);
  AddImages({Sample("map_1.jpg"), Sample("map_2.jpg")});
  ShowMosaic();
  Save(&frame(), "cropping-window.png");
}

}  // namespace
}  // namespace rovane
