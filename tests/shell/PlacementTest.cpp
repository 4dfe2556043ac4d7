// Where windows open: image windows cascade inside the visible part of the
// window area, the result window opens inside it fitted to its window, a
// window left partly outside comes back when it is restored, and the help
// window opens whole on the main window's screen.
#include <QDebug>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "imagewin/ImageChildFrame.h"
#include "imagewin/ImageView.h"
#include "imagewin/WindowFit.h"
#include "shell/DesktopFixture.h"

namespace rovane::test {
namespace {

TEST(PlacementLayout, CascadeStepsDownAndStartsAgainAtTheTop) {
  const QRect visible(0, 0, 400, 300);
  struct Case {
    int n;
    QSize size;
    QRect place;
  } cases[] = {
      // 300 x 225 leaves room for 5 steps of 20 across and 3 down: 4 places.
      {0, {300, 225}, {0, 0, 300, 225}},
      {1, {300, 225}, {20, 20, 300, 225}},
      {3, {300, 225}, {60, 60, 300, 225}},
      {4, {300, 225}, {0, 0, 300, 225}},
      {6, {300, 225}, {40, 40, 300, 225}},
      // Larger than the area: bounded by it, always at its top left.
      {0, {500, 400}, {0, 0, 400, 300}},
      {5, {500, 400}, {0, 0, 400, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(CascadePlace(c.n, c.size, 20, visible), c.place) << c.n;
  EXPECT_EQ(CascadePlace(2, {100, 100}, 20, QRect(50, 10, 400, 300)), QRect(90, 50, 100, 100));
}

TEST(PlacementLayout, FitInsideMovesAndShrinks) {
  const QRect area(0, 0, 800, 600);
  struct Case {
    QRect window, fitted;
  } cases[] = {
      {{10, 10, 100, 100}, {10, 10, 100, 100}},      // already inside
      {{750, 550, 100, 100}, {700, 500, 100, 100}},  // past the bottom right
      {{-30, -5, 100, 100}, {0, 0, 100, 100}},       // past the top left
      {{0, 495, 640, 520}, {0, 80, 640, 520}},       // the lower half off the screen
      {{100, 100, 900, 700}, {0, 0, 800, 600}},      // larger than the area
  };
  for (const Case& c : cases) EXPECT_EQ(FitInside(c.window, area), c.fitted);
}

class PlacementLayoutDesktop : public DesktopTest {
 protected:
  // A main window smaller than usual, with a project of `count` images each in its window.
  void SmallMainWindowWithImages(int count) {
    ASSERT_EQ(Start(), -1);
    frame().resize(640, 480);
    ProcessEventsFor(20);
    NewProject(NewProjectKind::ImageStitching);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      std::string name = "image";
      name += std::to_string(i);
      name += ".bmp";
      paths.push_back(MakeImage(name, 400, 300));
    }
    AddImages(paths);
    ASSERT_EQ(frame().ImageDocuments().size(), static_cast<size_t>(count));
  }
  QRect Visible() { return VisibleArea(*frame().MdiArea()); }
};

TEST_F(PlacementLayoutDesktop, TwelveImagesAndTheResultStartInsideTheWindowArea) {
  SmallMainWindowWithImages(12);
  std::vector<QPoint> corners;
  for (CImageDoc* doc : frame().ImageDocuments()) {
    const QRect place = doc->Frame()->geometry();
    EXPECT_TRUE(Visible().contains(place))
        << doc->Title().toStdString() << " at " << QDebug::toString(place).toStdString();
    corners.push_back(place.topLeft());
  }
  // They cascade: no two consecutive windows hide each other's title bar.
  for (size_t i = 1; i < corners.size(); ++i) EXPECT_NE(corners[i], corners[i - 1]) << i;

  g_project.m_resultPath = MakeImage("result.bmp", 2000, 1000);
  g_project.m_suffix = "result.bmp";
  g_project.SetResultSavedSize(2000, 1000);
  frame().ActivateResult();
  CImageChildFrame* result = frame().ResultFrame();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(Visible().contains(result->geometry())) << QDebug::toString(result->geometry()).toStdString();
  // Fitted: the whole picture shows in the window.
  const CImageView& view = *result->Document().View();
  const QSize shown(static_cast<int>(2000 * view.Zoom()), static_cast<int>(1000 * view.Zoom()));
  EXPECT_LT(view.Zoom(), 1.0);
  EXPECT_LE(shown.width(), view.viewport()->width());
  EXPECT_LE(shown.height(), view.viewport()->height());
}

TEST_F(PlacementLayoutDesktop, ARestoredWindowComesBackIntoView) {
  SmallMainWindowWithImages(2);
  CImageChildFrame* stranded = frame().ImageDocuments()[0]->Frame();
  // Dragged almost out of the window area, then another window in front.
  stranded->move(Visible().right() - 10, Visible().bottom() - 10);
  frame().MdiArea()->setActiveSubWindow(frame().ImageDocuments()[1]->Frame());
  ASSERT_FALSE(Visible().contains(stranded->geometry()));
  // Open All Images restores the windows already open.
  frame().RunCommand(kCmdOpenAllImages);
  EXPECT_TRUE(Visible().contains(stranded->geometry())) << QDebug::toString(stranded->geometry()).toStdString();
}

TEST_F(PlacementLayoutDesktop, TheHelpWindowOpensWholeOnTheMainWindowsScreen) {
  ASSERT_EQ(Start(), -1);
  // The main window low on the screen, where a help window placed below it
  // would leave the screen.
  const QRect screen = frame().screen()->availableGeometry();
  frame().setGeometry(screen.left() + 40, screen.bottom() - 300, 500, 250);
  frame().RunCommand(kCmdHelpTopics);
  QTextBrowser* browser = HelpService::Instance().Window();
  ASSERT_NE(browser, nullptr);
  QWidget* help = browser->window();
  ASSERT_TRUE(help->isVisible());
  EXPECT_TRUE(screen.contains(help->frameGeometry())) << QDebug::toString(help->frameGeometry()).toStdString();
  EXPECT_GE(help->width(), 320);
  EXPECT_GE(help->height(), 240);
}

}  // namespace
}  // namespace rovane::test
