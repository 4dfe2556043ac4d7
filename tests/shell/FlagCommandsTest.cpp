// The main window's flag operations: new images get their flags, the Flag
// Assistant finds partner flags in open windows, locked crop flags go to
// every image.
#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "imagewin/FlagTool.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageView.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

TEST_F(DesktopTest, FlagAssistantCommandTogglesAndExplainsItself) {
  ASSERT_EQ(Start(), -1);
  QAction* action = frame().Action(kCmdFlagAssistant);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->statusTip(),
            "Automatically adjusts a flag when dragged with the mouse (the two images involved must be opened)");
  NewProject(NewProjectKind::ImageStitching);
  AddImages({MakeImage("a.bmp")});
  // The global is reset first so the toggle is seen from a known state: each run of the command
  // flips it, 0 to 1 and back to 0.
  g_flagAssistant = 0;
  frame().RunCommand(kCmdFlagAssistant);
  EXPECT_EQ(g_flagAssistant, 1);
  frame().RunCommand(kCmdFlagAssistant);
  EXPECT_EQ(g_flagAssistant, 0);
}

TEST_F(DesktopTest, AddedImagesGetTheirDefaultFlagsAndIcons) {
  StartWithImages({"a.bmp", "b.bmp"}, 300, 200);
  for (int i = 0; i < 2; ++i) {
    const CImage* record = g_project.GetImage(i);
    SCOPED_TRACE(record->m_number);
    // Four flags per record, with A equal to B, is the state of flags that nobody has moved yet.
    EXPECT_EQ(record->m_flagCount, 4);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(record->GetFlagA(k).x, record->GetFlagB(k).x);
      EXPECT_EQ(record->GetFlagA(k).y, record->GetFlagB(k).y);
    }
    // Image 1 has its flag 0 at the left, image 2 (mirrored) at the right.
    const bool leftFirst = record->GetFlagA(0).x < record->GetFlagA(1).x;
    // Comparing the x of flags 0 and 1 tells the side: true only for image 1, false for the
    // mirrored image 2.
    EXPECT_EQ(leftFirst, record->m_number == 1);
  }
  auto* tool = dynamic_cast<CFlagTool*>(frame().ImageDocuments()[0]->View()->Tool());
  ASSERT_NE(tool, nullptr);
  // The first tile joins the second along its right edge only.
  EXPECT_EQ(frame().ImageDocuments()[0]->FlagSkip(0), 1);
  EXPECT_EQ(frame().ImageDocuments()[0]->FlagSkip(1), 0);
}

TEST_F(DesktopTest, ADroppedFlagIsAnnouncedAndMarksTheProjectModified) {
  StartWithImages({"a.bmp", "b.bmp"}, 300, 200);
  // Views are refreshed after switching to hand-placed flags, and the modified state is cleared,
  // so only the drop itself can set it again.
  g_project.m_autoStitch = 2;  // flags placed by hand
  frame().RefreshImageViews();
  frame().SetProjectModified(false);
  CImageDoc* doc = frame().ImageDocuments()[1];
  CImageView* view = doc->View();
  const CDPointValue f = doc->Record()->GetFlagA(1);
  const double z = view->Zoom();
  // Image point to viewport pixel: f*z rounded, minus the scroll offset; for example x 250 at zoom
  // 0.5 with no scroll gives 125.
  const QPoint at(static_cast<int>(std::floor(f.x * z + 0.5)) - view->ScrollPosition().x(),
                  static_cast<int>(std::floor(f.y * z + 0.5)) - view->ScrollPosition().y());
  QSignalSpy spy(&frame().Project(), &ProjectDocument::flagsChanged);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseMove(view->viewport(), at + QPoint(4, 3));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at + QPoint(4, 3));
  // Exactly one flagsChanged is emitted, carrying 1, the index of the dragged flag (the image is
  // number 2).
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), 1);
  // The new x is the release point plus the scroll, divided by the zoom, so the flag lands where
  // the pointer was let go.
  EXPECT_NEAR(doc->Record()->GetFlagA(1).x, (at.x() + 4 + view->ScrollPosition().x()) / z, 1e-9);
  EXPECT_TRUE(frame().ProjectDoc()->IsModified());
}

TEST_F(DesktopTest, FlagPositionsServeOnlyFromOpenWindowsAndMovedFlags) {
  StartWithImages({"a.bmp", "b.bmp"}, 300, 200);
  CImage* second = g_project.GetImage(1);
  // Only this flag now differs from its default (A no longer equals B), so it alone should be
  // served.
  second->SetFlagA(2, {40, 50});
  const CRasterImage* bitmap = nullptr;
  CDPointValue point;
  struct Case {
    const char* what;
    int number, index;
    bool found;
  } cases[] = {
      {"moved flag", 2, 2, true},      {"never moved", 2, 1, false}, {"index beyond the count", 2, 4, false},
      {"no such image", 7, 2, false},  {"negative index", 2, -1, false},
  };
  // The unmoved flag 1, the indexes -1 and 4 (outside 0..3) and the absent image 7 all give false.
  for (const Case& c : cases) {
    EXPECT_EQ(frame().GetFlagPosition(c.number, c.index, bitmap, point), c.found) << c.what;
  }
  ASSERT_TRUE(frame().GetFlagPosition(2, 2, bitmap, point));
  EXPECT_EQ(bitmap, &frame().ImageDocuments()[1]->Bitmap());
  EXPECT_EQ(point.x, 40.0);
  // y is returned from the opposite edge: height 200 minus the stored 50 gives 150.
  EXPECT_EQ(point.y, 200.0 - 50.0);
  // With its window closed the image no longer serves.
  frame().CloseImageWindowFor(second);
  test::ProcessEventsFor(20);
  EXPECT_FALSE(frame().GetFlagPosition(2, 2, bitmap, point));
}

TEST_F(DesktopTest, LockedCropFlagsGoToEveryImage) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::Cropping);
  AddImages({MakeImage("a.bmp", 300, 200), MakeImage("b.bmp", 100, 80), MakeImage("c.bmp", 300, 200)});
  ASSERT_EQ(g_project.GetImageCount(), 3);
  CImage* first = g_project.GetImage(0);
  first->SetFlagA(0, {12, 14});
  first->SetFlagA(1, {250, 14});
  first->SetFlagA(3, {250, 150});
  // Flag 2 is set to an odd value only to show later that it is not copied.
  first->SetFlagA(2, {1, 1});
  // The third image's window is closed: its record still takes the flags.
  frame().CloseImageWindowFor(g_project.GetImage(2));
  test::ProcessEventsFor(20);
  // Flags 0, 1 and 3 of the first image go to the others, clamped to each image's size: (250,14)
  // becomes x 100 and (250,150) becomes (100,80) in the 100 x 80 image.
  frame().LockCropFlags();
  const CImage* small = g_project.GetImage(1);
  const CImage* closed = g_project.GetImage(2);
  EXPECT_EQ(small->GetFlagA(0).x, 12.0);
  EXPECT_EQ(small->GetFlagA(0).y, 14.0);
  // Held within the smaller image's size.
  EXPECT_EQ(small->GetFlagA(1).x, 100.0);
  EXPECT_EQ(small->GetFlagA(3).x, 100.0);
  EXPECT_EQ(small->GetFlagA(3).y, 80.0);
  double x = 0, y = 0;
  // The open window's tool draws the clamped point, not the first image's value.
  ASSERT_TRUE(frame().ImageDocuments()[1]->View()->Tool()->FlagPoint(3, x, y));
  EXPECT_EQ(x, 100.0);
  EXPECT_EQ(y, 80.0);
  // The same 300 x 200 size means nothing is clamped for the closed image, which takes (250,150)
  // as it is.
  EXPECT_EQ(closed->GetFlagA(3).x, 250.0);
  EXPECT_EQ(closed->GetFlagA(3).y, 150.0);
  // Flag 2 is no crop flag.
  EXPECT_NE(small->GetFlagA(2).x, 1.0);
}

TEST_F(DesktopTest, CropFlagsAreNotLockedInOtherProjects) {
  StartWithImages({"a.bmp", "b.bmp"}, 300, 200);
  g_project.GetImage(0)->SetFlagA(0, {3, 4});
  const CDPointValue before = g_project.GetImage(1)->GetFlagA(0);
  // In an Image Stitching project the command leaves the second image's flag 0 untouched.
  frame().LockCropFlags();
  EXPECT_EQ(g_project.GetImage(1)->GetFlagA(0).x, before.x);
}

}  // namespace
}  // namespace rovane
