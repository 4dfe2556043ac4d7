// What an image window shows of its flags and what a press may grab are one
// and the same: a window opened for a record with flags draws them at once,
// and a drag starts from the drawn point, never from a point the view does
// not show.
#include <QAction>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "imagewin/FlagTool.h"
#include "imagewin/ImageView.h"
#include "shell/project/PropImages.h"
#include "shell/project/ProjectWindow.h"
#include "shell/project/ThumbnailList.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Two 300 x 200 tiles side by side, flags placed by hand and moved away from
// their defaults; flag 0 of the first tile (skipped: it has no neighbour
// across that corner) lies in the middle of the picture.
const CDPointValue kFlags[2][4] = {{{150, 100}, {261.5, 31.25}, {40, 170}, {270, 160}},
                                   {{35.75, 22.5}, {250, 30}, {230, 175.5}, {60, 180}}};

class FlagCacheTest : public DesktopTest {
 protected:
  static CFlagTool* ToolOfView(CImageDoc* doc) { return dynamic_cast<CFlagTool*>(doc->View()->Tool()); }

  std::string SaveTwoTileProject() {
    CProject p;
    p.Clear();
    p.m_type = kTypeImageStitching;
    p.m_autoStitch = 2;
    for (int i = 0; i < 2; ++i) {
      auto img = std::make_unique<CImage>();
      img->m_number = i + 1;
      img->m_name = i == 0 ? "a.bmp" : "b.bmp";
      img->m_path = MakeImage(img->m_name, 300, 200);
      img->SetLoadSize(300, 200);
      img->SetSize(300, 200);
      img->m_flagCount = 4;
      for (int k = 0; k < 4; ++k) {
        img->SetFlagA(k, kFlags[i][k]);
        img->SetFlagB(k, {5, 5});
      }
      p.AddImage(std::move(img));
    }
    const std::string path = dir / "tiles.rvp";
    ArchiveError error;
    EXPECT_EQ(SaveProjectFile(path, p, error), 1) << error.text;
    return path;
  }

  void ExpectViewsShowTheRecords() {
    ASSERT_EQ(frame().ImageDocuments().size(), 2u);
    for (CImageDoc* doc : frame().ImageDocuments()) {
      SCOPED_TRACE(doc->Record()->m_number);
      auto* tool = dynamic_cast<CFlagTool*>(doc->View()->Tool());
      ASSERT_NE(tool, nullptr);
      EXPECT_EQ(tool->FlagCount(), 4);
      const int i = doc->Record()->m_number - 1;
      for (int k = 0; k < 4; ++k) {
        double x = -1, y = -1;
        ASSERT_TRUE(tool->FlagPoint(k, x, y)) << k;
        EXPECT_EQ(x, kFlags[i][k].x) << k;
        EXPECT_EQ(y, kFlags[i][k].y) << k;
      }
    }
  }

  // A person's drag of the flag drawn at image point `f` by `by` viewport pixels.
  static void Drag(CImageView* view, CDPointValue f, QPoint by) {
    const double z = view->Zoom();
    const QPoint at(static_cast<int>(std::floor(f.x * z + 0.5)) - view->ScrollPosition().x(),
                    static_cast<int>(std::floor(f.y * z + 0.5)) - view->ScrollPosition().y());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(view->viewport(), at + by / 2);
    QTest::mouseMove(view->viewport(), at + by);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at + by);
  }
};

TEST_F(FlagCacheTest, AnOpenedProjectsWindowsShowTheirFlags) {
  const std::string project = SaveTwoTileProject();
  struct Case {
    const char* how;
    bool commandLine;
    bool imagesPage;  // the windows opened from the Images page, else by Open All Images
  } cases[] = {{"Open Project", false, false}, {"the command line", true, false}, {"the Images page", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.commandLine) {
      ASSERT_EQ(Start({project}), -1);
    } else {
      ASSERT_EQ(Start(), -1);
      chooser.QueuePaths({QString::fromStdString(project)});
      frame().Action(kCmdOpenProject)->trigger();
    }
    ASSERT_EQ(g_project.GetImageCount(), 2);
    if (c.imagesPage) {
      // The Images tab clicked, then each entry double-clicked.
      QTabBar* bar = frame().ProjectView()->Sheet()->tabBar();
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabText(i) == "Images") QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      test::ProcessEventsFor(20);
      CPropImages* page = frame().ProjectView()->ImagesPage();
      ASSERT_NE(page, nullptr);
      ASSERT_TRUE(page->isVisible());
      test::ProcessEventsFor(2000, [&] { return page->Filled(); });
      ASSERT_TRUE(page->Filled());
      CSourceImageListBox& list = page->List();
      // The first entry (selected as the page opens) double-clicked; the
      // second clicked and opened with the page's Open button.
      ASSERT_EQ(list.SelectedItems(), std::vector<int>{0});
      list.scrollTo(list.model()->index(0, 0));
      QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(0, 0)).center());
      test::ProcessEventsFor(20);
      ASSERT_EQ(frame().ImageDocuments().size(), 1u);
      list.scrollTo(list.model()->index(1, 0));
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(1, 0)).center());
      QTest::mouseClick(&page->OpenButton(), Qt::LeftButton);
      test::ProcessEventsFor(20);
    } else {
      frame().Action(kCmdOpenAllImages)->trigger();
    }
    test::ProcessEventsFor(20);
    ExpectViewsShowTheRecords();

    // Closed and opened again, the window still shows them.
    frame().Action(kCmdCloseImage)->trigger();
    test::ProcessEventsFor(20);
    ASSERT_EQ(frame().ImageDocuments().size(), 1u);
    frame().Action(kCmdOpenAllImages)->trigger();
    test::ProcessEventsFor(20);
    ExpectViewsShowTheRecords();
    app.reset();
    g_project.Clear();
  }
}

TEST_F(FlagCacheTest, ADragAfterOpeningMovesTheFlagByWhatThePointerMoved) {
  ASSERT_EQ(Start({SaveTwoTileProject()}), -1);
  frame().Action(kCmdOpenAllImages)->trigger();
  test::ProcessEventsFor(20);
  CImageDoc* doc = frame().ImageDocuments()[1];
  CImageView* view = doc->View();
  const double z = view->Zoom();
  // Flag 3 of the second tile: shown, at its left edge where the first tile joins.
  ASSERT_EQ(doc->FlagSkip(3), 0);
  Drag(view, kFlags[1][3], QPoint(12, -8));
  // The drag starts where the flag is drawn: the record moves by the pointer's
  // travel, not to a point computed from an empty cache.
  EXPECT_NEAR(doc->Record()->GetFlagA(3).x, (std::floor(kFlags[1][3].x * z + 0.5) + 12) / z, 1e-9);
  EXPECT_NEAR(doc->Record()->GetFlagA(3).y, (std::floor(kFlags[1][3].y * z + 0.5) - 8) / z, 1e-9);
  double x = 0, y = 0;
  ASSERT_TRUE(view->Tool()->FlagPoint(3, x, y));
  EXPECT_EQ(x, doc->Record()->GetFlagA(3).x);
  EXPECT_EQ(y, doc->Record()->GetFlagA(3).y);
}

TEST_F(FlagCacheTest, AfterRotateAllTheViewsShowWhatTheRecordsHold) {
  ASSERT_EQ(Start({SaveTwoTileProject()}), -1);
  frame().Action(kCmdOpenAllImages)->trigger();
  test::ProcessEventsFor(20);
  for (int command : {kCmdRotateAllCw, kCmdRotateAllCcw}) {
    ASSERT_TRUE(frame().Action(command)->isEnabled());
    frame().Action(command)->trigger();
    test::ProcessEventsFor(20);
    for (CImageDoc* doc : frame().ImageDocuments()) {
      const CImage* record = doc->Record();
      SCOPED_TRACE(record->m_number);
      ASSERT_EQ(ToolOfView(doc)->FlagCount(), record->m_flagCount);
      for (int k = 0; k < record->m_flagCount; ++k) {
        double x = -1, y = -1;
        ASSERT_TRUE(doc->View()->Tool()->FlagPoint(k, x, y));
        EXPECT_EQ(x, record->GetFlagA(k).x) << k;
        EXPECT_EQ(y, record->GetFlagA(k).y) << k;
        // Within the turned image.
        EXPECT_LE(x, doc->Bitmap().Width());
        EXPECT_LE(y, doc->Bitmap().Height());
      }
    }
  }
}

TEST_F(FlagCacheTest, APressWhereOnlyASkippedFlagLiesMovesNothing) {
  ASSERT_EQ(Start({SaveTwoTileProject()}), -1);
  frame().Action(kCmdOpenAllImages)->trigger();
  test::ProcessEventsFor(20);
  CImageDoc* doc = frame().ImageDocuments()[0];
  ASSERT_EQ(doc->Record()->m_number, 1);
  ASSERT_EQ(doc->FlagSkip(0), 1);
  frame().ProjectDoc()->SetModifiedFlag(false);
  Drag(doc->View(), kFlags[0][0], QPoint(15, 9));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(doc->Record()->GetFlagA(k).x, kFlags[0][k].x) << k;
    EXPECT_EQ(doc->Record()->GetFlagA(k).y, kFlags[0][k].y) << k;
  }
  EXPECT_FALSE(frame().ProjectDoc()->IsModified());
}

}  // namespace
}  // namespace rovane
