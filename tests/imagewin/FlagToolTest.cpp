/*
 * Tests the flag tool of an image window by sending left-button mouse events to the viewport, then
 * checking where the tool shows each flag, what the project's image record holds, and what the
 * status bar and host logged. The fixture resets the global project and flag-assistant state, and
 * installs a view-tool factory so that every view opened in a test gets a CFlagTool. It also
 * creates a test host that records the calls it receives. Loops that open one window per case
 * destroy that frame, clear the host's documents and settle before the next case, so each case
 * starts with a single window. Subclasses cover the six-flag 360-wrapping frame and the flag
 * assistant, which pulls a dropped flag onto the matching place in a twin tile.
 */
#include <QEvent>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/ErrorStatus.h"
#include "core/Project.h"
#include "imagewin/FlagTool.h"
#include "imagewin/Globals.h"
#include "imagewin/ImageView.h"
#include "imagewin/ImageViewTool.h"
#include "samples/SyntheticScenes.h"
#include "support/GuiTestSupport.h"
#include "ImageWindowTestHost.h"

namespace rovane {
namespace {

using test::TestImageHost;

// Fills each row with one value, 100 + y % 50, so the picture varies only down the rows: row 0
// holds 100, row 49 holds 149 and row 50 starts again at 100.
std::unique_ptr<CRasterImage> Grey(int w, int h) {
  auto image = std::make_unique<CRasterImage>();
  EXPECT_EQ(image->Create(w, h, false), 1);
  for (int y = 0; y < h; ++y) std::fill_n(image->Row(y), image->RowBytes(), static_cast<uint8_t>(100 + y % 50));
  return image;
}

class FlagToolTest : public test::GuiTest {
 protected:
  // The factory is installed before anything is opened, so every view this test creates gets a
  // flag tool; the globals reset here are the ones the tool reads and writes.
  void SetUp() override {
    g_errorStatus.Succeed();
    g_project.Clear();
    g_project.m_type = kTypeCropping;
    g_project.m_imageRotation = 0;
    g_flagAssistant = 0;
    g_lastMovedFlag = -1;
    SetImageViewToolFactory([](CImageView& view) { return std::make_unique<CFlagTool>(view); });
    host = std::make_unique<TestImageHost>();
  }
  // The host and its windows are released first, then every global that SetUp changed is restored,
  // so no state reaches the next test.
  void TearDown() override {
    host.reset();
    g_project.Clear();
    g_project.m_type = kTypeNone;
    g_flagAssistant = 0;
    g_lastMovedFlag = -1;
    SetImageViewToolFactory({});
    g_errorStatus.Succeed();
    test::GuiTest::TearDown();
  }

  // The project takes ownership of the record, so the returned pointer stays usable only until the
  // project is cleared.
  CImage* AddRecord(int number, int w, int h) {
    auto image = std::make_unique<CImage>();
    image->m_number = number;
    image->SetSize(w, h);
    CImage* record = image.get();
    g_project.InsertImage(std::move(image));
    return record;
  }

  // Opens a window over `bitmap` for `record` at zoom 1, not scrolled, with
  // the record's flags.
  CImageView& Open(CImage* record, std::unique_ptr<CRasterImage> bitmap) {
    // The document is pushed onto the host's list so that loops can later destroy its frame. Zoom
    // and scroll are set after the bitmap is adopted, and the flag icons are loaded before the
    // flags themselves.
    CImageDoc* doc = CImageDoc::CreateImageWindow(*host, record, "image #1: a @ 100%");
    EXPECT_EQ(doc->AdoptRunResult(std::move(bitmap)), 1);
    host->docs.push_back(doc);
    CImageView& view = *doc->View();
    view.SetZoom(1.0);
    view.ScrollTo({0, 0});
    view.LoadFlagIcons();
    view.LoadFlagsFromImage();
    return view;
  }

  // A record with flags `points` (both sets), opened in a window.
  CImageView& OpenWithFlags(int number, int w, int h, std::vector<CDPointValue> points) {
    // Sets A and B get the same points, and the flag count is the list's length, so a six-point
    // list gives six flags.
    CImage* record = AddRecord(number, w, h);
    for (size_t k = 0; k < points.size(); ++k) {
      record->SetFlagA(static_cast<int>(k), points[k]);
      record->SetFlagB(static_cast<int>(k), points[k]);
    }
    record->m_flagCount = static_cast<int>(points.size());
    return Open(record, Grey(w, h));
  }

  // The downcast relies on the factory that SetUp installs, which gives every view a CFlagTool.
  static CFlagTool& Tool(CImageView& view) { return *static_cast<CFlagTool*>(view.Tool()); }
  // Starts at NaN, so a flag that FlagPoint does not fill in makes every equality check on it
  // fail.
  static CDPointValue Shown(CImageView& view, int k) {
    CDPointValue p{NAN, NAN};
    view.Tool()->FlagPoint(k, p.x, p.y);
    return p;
  }

  // These take viewport coordinates. At zoom 1 with no scrolling they equal image pixels, which
  // most tests below rely on.
  static void Press(CImageView& view, QPoint p) { QTest::mousePress(view.viewport(), Qt::LeftButton, {}, p); }
  static void Move(CImageView& view, QPoint p) { QTest::mouseMove(view.viewport(), p); }
  static void Release(CImageView& view, QPoint p) { QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, p); }

  // True when the status bar logged this exact text at any time since its log was last cleared.
  bool Called(const std::string& call) const {
    const auto& calls = host->statusBar.calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  bool HostCalled(const std::string& call) const {
    return std::find(host->calls.begin(), host->calls.end(), call) != host->calls.end();
  }

  std::unique_ptr<TestImageHost> host;
};

// Flag 0 sits at (100, 100). Presses at x 77 and 109 must pick it, and presses at x 76 and 110
// must not, which pins the horizontal extent of the hit box at zoom 1.
TEST_F(FlagToolTest, PressPicksTheFlagWithinItsIconBox) {
  struct Case {
    int x;
    bool picked;
  } cases[] = {{77, true}, {109, true}, {110, false}, {76, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // Each case rebuilds the project and clears the logs, so a pick from an earlier case cannot
    // satisfy this one.
    g_project.Clear();
    g_project.m_type = kTypeCropping;
    host->statusBar.calls.clear();
    g_lastMovedFlag = -1;
    CImageView& view = OpenWithFlags(1, 400, 300, {{100, 100}, {300, 100}, {100, 250}, {300, 250}});
    Press(view, {c.x, 100});
    EXPECT_EQ(Called("ShowCoordinates 100 100"), c.picked);
    // A pick both shows the flag's coordinates and records flag 0 as the last one moved; a miss
    // leaves the -1 that was set above.
    EXPECT_EQ(g_lastMovedFlag, c.picked ? 0 : -1);
    Release(view, {c.x, 100});
    // A click without a move leaves the flag where it was.
    EXPECT_EQ(Shown(view, 0).x, 100.0);
    EXPECT_EQ(Shown(view, 0).y, 100.0);
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 100.0);
    EXPECT_FALSE(Tool(view).Dragging());
    // Closes this case's window so that the next OpenWithFlags leaves only one document open.
    view.Document().Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

// Worked case: at zoom 2, scrolled to (300, 200), flag 0 at image (250, 200) shows at viewport
// (200, 200). A release at (180, 120) lands at image ((180 + 300) / 2, (120 + 200) / 2) = (240,
// 160).
TEST_F(FlagToolTest, DragFollowsThePointerAtZoomAndScroll) {
  struct Case {
    double zoom;
    QPoint scroll;
    QPoint release;  // viewport
  } cases[] = {
      {2.0, {300, 200}, {180, 120}},
      {1.0, {0, 0}, {37, 250}},
      {0.5, {0, 0}, {90, 61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    g_project.Clear();
    g_project.m_type = kTypeCropping;
    host->calls.clear();
    host->statusBar.calls.clear();
    CImageView& view = OpenWithFlags(1, 800, 600, {{250, 200}, {500, 200}, {250, 400}, {500, 400}});
    view.SetZoom(c.zoom);
    view.ScrollTo(c.scroll);
    ASSERT_EQ(view.ScrollPosition(), c.scroll);
    // Pressed on the flag's own point: the flag then follows the pointer.
    const QPoint flagAt(static_cast<int>(250 * c.zoom) - c.scroll.x(), static_cast<int>(200 * c.zoom) - c.scroll.y());
    Press(view, flagAt);
    // A move halfway there comes first, so the tool sees the pointer travel before it reaches the
    // release point.
    Move(view, (flagAt + c.release) / 2);
    Move(view, c.release);
    Release(view, c.release);
    // The inverse mapping, from viewport to image: add the scroll, then divide by the zoom.
    const CDPointValue want{(c.release.x() + c.scroll.x()) / c.zoom, (c.release.y() + c.scroll.y()) / c.zoom};
    const CImage* record = g_project.GetImage(0);
    EXPECT_DOUBLE_EQ(record->GetFlagA(0).x, want.x);
    EXPECT_DOUBLE_EQ(record->GetFlagA(0).y, want.y);
    EXPECT_DOUBLE_EQ(Shown(view, 0).x, want.x);
    EXPECT_DOUBLE_EQ(Shown(view, 0).y, want.y);
    // The second set keeps the default place.
    EXPECT_EQ(record->GetFlagB(0).x, 250.0);
    // The drag must mark the document modified and clear the coordinate display once the drop is
    // done.
    EXPECT_TRUE(HostCalled("Modified"));
    EXPECT_EQ(host->statusBar.calls.back() == "ClearCoordinates" || Called("ClearCoordinates"), true);
    EXPECT_TRUE(Called("ClearCoordinates"));
    view.Document().Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

TEST_F(FlagToolTest, DragPastTheImageEdgeIsHeldAtTheEdge) {
  // Zoom 1 with no scrolling, so the viewport points below are also image points.
  CImageView& view = OpenWithFlags(1, 200, 150, {{20, 30}, {150, 30}, {20, 100}, {150, 100}});
  Press(view, {20, 30});
  Move(view, {-40, -25});
  Release(view, {-40, -25});
  // A drop at negative viewport coordinates is held at the image's corner, (0, 0).
  EXPECT_EQ(Shown(view, 0).x, 0.0);
  EXPECT_EQ(Shown(view, 0).y, 0.0);
  Press(view, {150, 100});
  Move(view, {500, 400});
  Release(view, {500, 400});
  // The last pixel of the zoomed image.
  EXPECT_EQ(Shown(view, 3).x, 199.0);
  EXPECT_EQ(Shown(view, 3).y, 149.0);
}

TEST_F(FlagToolTest, LosingTheWindowMidDragDropsAtTheLastDrawnPlace) {
  // Both a window deactivation and a loss of focus must end the drag and commit the flag where it
  // was last drawn.
  for (QEvent::Type type : {QEvent::WindowDeactivate, QEvent::FocusOut}) {
    g_project.Clear();
    g_project.m_type = kTypeCropping;
    CImageView& view = OpenWithFlags(1, 400, 300, {{100, 100}, {300, 100}, {100, 250}, {300, 250}});
    Press(view, {100, 100});
    Move(view, {140, 120});
    ASSERT_TRUE(Tool(view).Dragging());
    QEvent event(type);
    // FocusOut is sent to the viewport and WindowDeactivate is sent to the view itself.
    QCoreApplication::sendEvent(type == QEvent::FocusOut ? static_cast<QObject*>(view.viewport()) : &view, &event);
    EXPECT_FALSE(Tool(view).Dragging());
    // (140, 120) is the last Move before the event, so the flag is committed at the last place the
    // pointer reached.
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 140.0);
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).y, 120.0);
    // The release that follows changes nothing.
    Move(view, {200, 200});
    Release(view, {200, 200});
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 140.0);
    view.Document().Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

// With image stitching, m_autoStitch 0 and a second record present, Lock reports flags 1 to 3 as
// locked. Presses on them then show no coordinates and leave the record unchanged.
TEST_F(FlagToolTest, AutomaticStitchingFlagsCannotBeDragged) {
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 0;
  AddRecord(2, 400, 300);
  CImageView& view = OpenWithFlags(1, 400, 300, {{100, 100}, {300, 100}, {100, 250}, {300, 250}});
  for (int k = 1; k < 4; ++k) EXPECT_EQ(Tool(view).Lock(k), 1);
  for (QPoint p : {QPoint(300, 100), QPoint(100, 250), QPoint(300, 250)}) {
    Press(view, p);
    Move(view, p + QPoint(10, 10));
    Release(view, p + QPoint(10, 10));
  }
  EXPECT_FALSE(Called("ShowCoordinates 300 100"));
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(1).x, 300.0);
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(3).y, 250.0);
}

// In manual stitching (m_autoStitch 2) with only one record, each flag shows the unused icon, the
// document skips it, and a hit test at the flag's own point finds nothing.
TEST_F(FlagToolTest, ALoneManualTileShowsFourUnusedFlagsNoneDraggable) {
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 2;
  CImageView& view = OpenWithFlags(1, 400, 300, {{100, 100}, {300, 100}, {100, 250}, {300, 250}});
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Tool(view).Icon(k), kIconUnused);
    EXPECT_EQ(view.Document().FlagSkip(k), 1);
    // Odd k takes x 300 and k below 2 takes y 100, which matches the order of the four points
    // passed in.
    EXPECT_EQ(view.Document().HitTestFlag(k % 2 ? 300 : 100, k < 2 ? 100 : 250, 1.0), -1);
  }
  Press(view, {100, 100});
  Move(view, {120, 120});
  Release(view, {120, 120});
  // An empty status bar log shows that nothing was picked and no coordinates or sizes were posted.
  EXPECT_TRUE(host->statusBar.calls.empty());
  EXPECT_EQ(g_project.GetImage(0)->GetFlagA(0).x, 100.0);
}

TEST_F(FlagToolTest, CropRectangleSizeAndCoincidentFlags) {
  // The spans 109.5 − 10 = 99.5 and 59.99995 − 10 = 49.99995 must be reported as a whole-pixel
  // size of 100 by 50.
  CImageView& view = OpenWithFlags(1, 400, 300, {{10, 10}, {109.5, 10}, {10, 60}, {109.5, 59.99995}});
  view.OnActivateImage();
  EXPECT_TRUE(Called("ShowImageSize 100 50"));
  EXPECT_EQ(Tool(view).RectangleSize(), QSize(100, 50));
  // Flags 0 and 1 at one point: a rectangle of finite size, painted.
  g_project.GetImage(0)->SetFlagA(1, {10, 10});
  view.LoadFlagsFromImage();
  view.OnActivateImage();
  EXPECT_GE(Tool(view).RectangleSize().width(), 0);
  const QImage shot = view.viewport()->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  view.OnDeactivateImage();
  // Deactivation must end with the size display cleared.
  EXPECT_EQ(host->statusBar.calls.back(), "ClearImageSize");
}

// The check reads both the painted viewport and the source bytes, so the photo's pixels must stay
// reachable after the photo is handed to the window.
TEST_F(FlagToolTest, CropRectangleIsDrawnInvertedOverThePhoto) {
  // A landscape photo; flag 0 at (10, 10), flag 1 at (110, 10), flag 3 at (110, 60).
  const synthetic::Texture texture(6, 1.0, synthetic::Texture::Style::kLandscape);
  auto photo = std::make_unique<CRasterImage>();
  ASSERT_EQ(photo->Create(240, 160, true), 1);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x)
      for (int c = 0; c < 3; ++c) photo->Row(y)[3 * x + c] = texture.Byte(x, 80 - y, 2 - c);
  // This reference keeps pointing at the raster after the unique_ptr is moved into the window
  // below.
  const CRasterImage& pixels = *photo;
  CImage* record = AddRecord(1, 240, 160);
  const CDPointValue flags[4] = {{10, 10}, {110, 10}, {10, 60}, {110, 60}};
  for (int k = 0; k < 4; ++k) record->SetFlagA(k, flags[k]);
  record->m_flagCount = 4;
  CImageView& view = Open(record, std::move(photo));
  // Converted to RGB32 so that pixel() can be compared directly with qRgb values.
  const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // When the environment variable names a folder, the whole frame is saved there as a PNG for
  // viewing by eye; otherwise nothing is written.
  if (const QString folder = qEnvironmentVariable("ROVANE_SCREENSHOT_DIR"); !folder.isEmpty())
    view.Document().Frame()->grab().save(folder + "/crop-rectangle.png");
  // Along the top and the right side, away from the icons, each pixel is the
  // photo's inverted; inside the rectangle the photo shows as it is.
  auto inverted = [&](int x, int y) {
    const uint8_t* p = pixels.Row(y) + 3 * x;
    return shot.pixel(x, y) == qRgb(255 - p[2], 255 - p[1], 255 - p[0]);
  };
  auto plain = [&](int x, int y) {
    const uint8_t* p = pixels.Row(y) + 3 * x;
    return shot.pixel(x, y) == qRgb(p[2], p[1], p[0]);
  };
  // y 10 lies on the top edge, and x 40 to 80 keeps clear of the icons at x 10 and 110.
  for (int x : {40, 60, 80}) EXPECT_TRUE(inverted(x, 10)) << x;
  // x 110 lies on the right edge, and y 25 to 30 keeps clear of the icons at y 10 and 60.
  for (int y : {25, 30}) EXPECT_TRUE(inverted(110, y)) << y;
  for (int x : {40, 60, 80}) EXPECT_TRUE(plain(x, 40)) << x;
}

// With the flag lock on, dragging flag 1 of image 1 from (200, 10) to (210, 20) copies it to every
// other image. Each copy is held within that image's size, and only images that have a flag 1
// receive it.
TEST_F(FlagToolTest, FlagLockMovesTheFlagOnEveryImageWithinItsSize) {
  g_project.m_flagLock = 1;
  CImage* second = AddRecord(2, 120, 90);
  for (int k = 0; k < 4; ++k) second->SetFlagA(k, {5.0 + k, 5.0 + k});
  second->m_flagCount = 4;
  CImageView& secondView = Open(second, Grey(120, 90));
  CImage* third = AddRecord(3, 300, 300);
  // With a count of 1 this record has no flag 1, so the (1, 1) written below must survive the
  // copy.
  third->m_flagCount = 1;  // no flag 1
  third->SetFlagA(1, {1, 1});
  CImageView& view = OpenWithFlags(1, 400, 300, {{10, 10}, {200, 10}, {10, 200}, {200, 200}});
  // Image 1 is inserted last, yet it must sit at index 0 for the "0 1" in the expected host call
  // to refer to it.
  ASSERT_EQ(g_project.GetImage(0)->m_number, 1);
  Press(view, {200, 10});
  Move(view, {210, 20});
  Release(view, {210, 20});
  EXPECT_TRUE(HostCalled("CopyFlagToAllImages 0 1"));
  // The 120-pixel-wide image holds the copied x at 120, its width, and y 20 fits unchanged.
  EXPECT_EQ(second->GetFlagA(1).x, 120.0);  // held within its width
  EXPECT_EQ(second->GetFlagA(1).y, 20.0);
  EXPECT_EQ(Shown(secondView, 1).x, 120.0);
  EXPECT_EQ(Shown(secondView, 1).y, 20.0);
  // Only the dragged flag is copied; flag 0 keeps its 5.0.
  EXPECT_EQ(second->GetFlagA(0).x, 5.0);
  EXPECT_EQ(third->GetFlagA(1).x, 1.0);
}

// In manual stitching, image numbers 1, 2, 101 and 102 put flag 0 at the top-left, top-right,
// bottom-left and bottom-right corner of a box inset from the visible area. For example, an 800 ×
// 600 viewport scrolled to (100, 50) gives L 180, R 820, T 125 and B 575.
TEST_F(FlagToolTest, DefaultFlagsOfANewImageInTheVisibleFrame) {
  g_project.m_type = kTypeImageStitching;
  g_project.m_autoStitch = 2;
  for (int number : {1, 2, 101, 102}) {
    SCOPED_TRACE(number);
    CImage* record = AddRecord(number, 2000, 1500);
    CImageView& view = Open(record, Grey(2000, 1500));
    view.ScrollTo({100, 50});
    view.PlaceDefaultFlags();
    const QSize client = view.viewport()->size();
    // The inset is a tenth of the viewport width on each side, measured from the scroll position.
    const int L = 100 + client.width() / 10, R = 100 + client.width() - client.width() / 10;
    const int T = 50 + client.height() / 8, B = 50 + client.height() - client.height() / 8;
    const CDPointValue want = number == 1 ? CDPointValue{double(L), double(T)}
                              : number == 2 ? CDPointValue{double(R), double(T)}
                              : number == 101 ? CDPointValue{double(L), double(B)}
                                              : CDPointValue{double(R), double(B)};
    EXPECT_EQ(record->m_flagCount, 4);
    EXPECT_EQ(Tool(view).FlagCount(), 4);
    EXPECT_EQ(record->GetFlagA(0).x, want.x);
    EXPECT_EQ(record->GetFlagA(0).y, want.y);
    EXPECT_EQ(record->GetFlagB(0).x, want.x);
    EXPECT_EQ(record->GetFlagB(0).y, want.y);
  }
}

// Opens a 600 × 300 record as a 360-wrapping project at zoom 1 with no scrolling, then places the
// default flags, which for this type are six.
class WrappingFlagTest : public FlagToolTest {
 protected:
  CImageView& OpenWrap() {
    g_project.m_type = kType360Wrapping;
    CImage* record = AddRecord(1, 600, 300);
    CImageView& view = Open(record, Grey(600, 300));
    view.SetZoom(1.0);
    view.ScrollTo({0, 0});
    view.PlaceDefaultFlags();
    return view;
  }
};

TEST_F(WrappingFlagTest, PlacesSixFlagsAndDraggingTheTopLineMovesFlagsZeroAndOne) {
  CImageView& view = OpenWrap();
  CImage* record = g_project.GetImage(0);
  ASSERT_EQ(record->m_flagCount, 6);
  const CDPointValue f0 = record->GetFlagA(0), f1 = record->GetFlagA(1), f4 = record->GetFlagA(4);
  // Flag 4 sits directly below flag 0, and the reported size is the truncated span from flag 0
  // across to flag 1 and down to flag 3.
  EXPECT_EQ(f0.x, f4.x);
  EXPECT_TRUE(Called("ShowImageSize " + std::to_string(int(f1.x - f0.x)) + " " +
                     std::to_string(int(record->GetFlagA(3).y - f0.y))));
  // The midpoint of the top line between flags 0 and 1 is not a flag itself, yet a press there
  // must grab the line and show a vertical resize cursor.
  const QPoint onLine(static_cast<int>((f0.x + f1.x) / 2), static_cast<int>(f0.y));
  Press(view, onLine);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::SizeVerCursor);
  Move(view, onLine + QPoint(30, 12));
  Release(view, onLine + QPoint(30, 12));
  // The drag moves flags 0 and 1 down by 12 only; the 30-pixel horizontal part is dropped.
  EXPECT_DOUBLE_EQ(record->GetFlagA(0).y, f0.y + 12);
  EXPECT_DOUBLE_EQ(record->GetFlagA(1).y, f1.y + 12);
  EXPECT_DOUBLE_EQ(record->GetFlagA(0).x, f0.x);
  EXPECT_DOUBLE_EQ(record->GetFlagA(1).x, f1.x);
  // The top gap is recomputed as flag 4's y minus the new y of flag 0, while flag 4 stays put.
  EXPECT_DOUBLE_EQ(Tool(view).Frame().topGap, f4.y - (f0.y + 12));
  EXPECT_EQ(record->GetFlagA(4).y, f4.y);
}

TEST_F(WrappingFlagTest, DroppingFlagFourKeepsTheGaps) {
  CImageView& view = OpenWrap();
  CImage* record = g_project.GetImage(0);
  const double topGap = Tool(view).Frame().topGap;
  const double bottomGap = Tool(view).Frame().bottomGap;
  const CDPointValue f4 = record->GetFlagA(4);
  // Flags 0 to 3 are never picked, even where they lie apart from the lines.
  const QPoint at4(static_cast<int>(f4.x), static_cast<int>(f4.y));
  Press(view, at4);
  Move(view, at4 + QPoint(6, 15));
  Release(view, at4 + QPoint(6, 15));
  const CDPointValue n4 = record->GetFlagA(4), n5 = record->GetFlagA(5);
  EXPECT_EQ(n4.x, f4.x + 6);
  EXPECT_EQ(n4.y, f4.y + 15);
  const WrapFrame& frame = Tool(view).Frame();
  // Both gaps must keep their values after the drop.
  EXPECT_NEAR(frame.topGap, topGap, 1e-9);
  EXPECT_NEAR(frame.bottomGap, bottomGap, 1e-9);
  // Flag 0 stands the top gap away from flag 4 across the turned horizon.
  const double h = std::hypot(n5.x - n4.x, n5.y - n4.y);
  const double c = (n5.x - n4.x) / h, s = (n5.y - n4.y) / h;
  const CDPointValue f0 = record->GetFlagA(0);
  EXPECT_NEAR(f0.x, n4.x + s * topGap, 1e-9);
  EXPECT_NEAR(f0.y, n4.y - c * topGap, 1e-9);
  const CDPointValue f3 = record->GetFlagA(3);
  EXPECT_NEAR(f3.x, n5.x - s * bottomGap, 1e-9);
  EXPECT_NEAR(f3.y, n5.y + c * bottomGap, 1e-9);
}

TEST_F(FlagToolTest, FlagsBeyondMeasureOpenAndPaint) {
  // NaN, infinite and ±1e300 coordinates are fed into each project type. Opening, activating,
  // painting at zoom 16 and clicking must all survive them.
  for (int type : {kTypeCropping, kType360Wrapping, kTypeImageStitching}) {
    SCOPED_TRACE(type);
    g_project.Clear();
    g_project.m_type = type;
    CImageView& view = OpenWithFlags(1, 200, 100, {{NAN, 5}, {1e300, -1e300}, {INFINITY, 7}, {50, NAN}, {-1e300, 1e300}, {3, 4}});
    view.OnActivateImage();
    view.SetZoom(16.0);
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // A click away from every flag.
    Press(view, {150, 80});
    Release(view, {150, 80});
    CDPointValue p = Shown(view, 0);
    // The NaN x of flag 0 is shown as 0.
    EXPECT_EQ(p.x, 0.0);
    if (type != kType360Wrapping) {
      // Outside wrapping, (1e300, −1e300) is held at (200, 0), the width itself rather than width
      // − 1. In wrapping, the x is shown as given.
      EXPECT_EQ(Shown(view, 1).x, 200.0);
      EXPECT_EQ(Shown(view, 1).y, 0.0);
    } else {
      EXPECT_EQ(Shown(view, 1).x, 1e300);
    }
    view.Document().Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

// ------------------------------------------------------------ Flag Assistant

class FlagAssistantTest : public FlagToolTest {
 protected:
  // Every assistant test runs manual stitching with the assistant on and starts from a fresh
  // two-tile grid.
  void SetUp() override {
    FlagToolTest::SetUp();
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = 2;
    g_flagAssistant = 1;
    grid = TwoTiles();
  }

  // Two tiles side by side, overlapping by 40 percent.
  static synthetic::CutGrid TwoTiles() {
    synthetic::GridOptions options;
    options.rows = 1;
    options.columns = 2;
    options.tileWidth = 400;
    options.tileHeight = 300;
    options.overlap = 0.4;
    // Builds a 1 × 2 grid of 400 × 300 tiles that overlap by 0.4, cut from texture seed 11.
    return synthetic::CutGridMosaic(synthetic::Texture(11), options);
  }

  // Opens tile i with its true flags in set A and default places in set B.
  CImageView& OpenTile(int i, bool moved = true) {
    // The tile's image is moved into the window, so each tile can be opened only once per grid;
    // tests that open tiles again rebuild the grid first.
    synthetic::GridTile& tile = grid.tiles[i];
    CImage* record = AddRecord(tile.number, tile.width, tile.height);
    for (int k = 0; k < 4; ++k) {
      record->SetFlagA(k, tile.flags[k]);
      // With moved true, set B is (1, 1) and so differs from the true place. With moved false, set
      // B equals set A, which the tests treat as a flag that never left its default place.
      record->SetFlagB(k, moved ? CDPointValue{1, 1} : tile.flags[k]);
    }
    record->m_flagCount = 4;
    return Open(record, std::move(tile.image));
  }

  // Drops flag k of `view` `offset` image pixels off its true place: placed
  // there, then clicked.
  void DropOff(CImageView& view, int k, CDPointValue offset) {
    CImage* record = view.Document().Record();
    const CDPointValue truth = record->GetFlagA(k);
    record->SetFlagA(k, {truth.x + offset.x, truth.y + offset.y});
    view.LoadFlagsFromImage();
    const double z = view.Zoom();
    const CDPointValue at = record->GetFlagA(k);
    // The flag's image point is scaled by the zoom, rounded to the nearest pixel and then shifted
    // by the scroll. At zoom 0.1 unscrolled, (360, 150) becomes (36, 15).
    const QPoint p(static_cast<int>(std::floor(at.x * z + 0.5)) - view.ScrollPosition().x(),
                   static_cast<int>(std::floor(at.y * z + 0.5)) - view.ScrollPosition().y());
    // A press and release at the same place with no move in between is the click that triggers the
    // assistant.
    Press(view, p);
    Release(view, p);
  }

  synthetic::CutGrid grid;
};

TEST_F(FlagAssistantTest, ADroppedFlagSnapsToItsTwin) {
  // The twin tile is opened first so that its window already exists when flag 1 of tile 0 is
  // dropped.
  CImageView& second = OpenTile(1);
  (void)second;
  CImageView& first = OpenTile(0);
  const CDPointValue truth = grid.tiles[0].flags[1];
  Press(first, {static_cast<int>(truth.x), static_cast<int>(truth.y)});
  Move(first, {static_cast<int>(truth.x) + 3, static_cast<int>(truth.y) - 2});
  // The flag is dropped 3 pixels right of and 2 above its true place and must be pulled back to
  // within half a pixel.
  Release(first, {static_cast<int>(truth.x) + 3, static_cast<int>(truth.y) - 2});
  const CDPointValue got = g_project.GetImage(0)->GetFlagA(1);
  EXPECT_NEAR(got.x, truth.x, 0.5);
  EXPECT_NEAR(got.y, truth.y, 0.5);
  EXPECT_NEAR(Shown(first, 1).x, got.x, 1e-12);
  // A successful snap must hide the size pane; the next test checks that a drop with no snap does
  // not.
  EXPECT_TRUE(Called("HideSizePane"));
  EXPECT_FALSE(g_errorStatus.IsFailed());
}

TEST_F(FlagAssistantTest, NoOpenOrMovedTwinLeavesTheFlagSilently) {
  // Two ways to leave the assistant nothing to match: the twin has no window, or the twin's window
  // shows a flag whose set B equals set A.
  for (bool openTwin : {false, true}) {
    SCOPED_TRACE(openTwin);
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = 2;
    host->statusBar.calls.clear();
    grid = TwoTiles();
    if (openTwin) {
      OpenTile(1, false);  // its flag never left the default place
    } else {
      CImage* record = AddRecord(2, 400, 300);  // no window
      for (int k = 0; k < 4; ++k) record->SetFlagA(k, grid.tiles[1].flags[k]);
      record->m_flagCount = 4;
    }
    CImageView& first = OpenTile(0);
    DropOff(first, 1, {3, -2});
    const CDPointValue truth = grid.tiles[0].flags[1];
    // The flag keeps the (+3, −2) offset it was dropped with.
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(1).x, truth.x + 3);
    EXPECT_EQ(g_project.GetImage(0)->GetFlagA(1).y, truth.y - 2);
    EXPECT_FALSE(g_errorStatus.IsFailed());
    EXPECT_FALSE(Called("HideSizePane"));
    for (CImageDoc* d : host->docs) d->Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

TEST_F(FlagAssistantTest, SearchReachesFartherWhenZoomedOut) {
  // The same 40-pixel miss is found at zoom 0.1 but not at zoom 1, so the search range depends on
  // the zoom.
  for (double zoom : {0.1, 1.0}) {
    SCOPED_TRACE(zoom);
    g_project.Clear();
    g_project.m_type = kTypeImageStitching;
    g_project.m_autoStitch = 2;
    grid = TwoTiles();
    OpenTile(1);
    CImageView& first = OpenTile(0);
    first.SetZoom(zoom);
    first.ScrollTo({0, 0});
    // 40 pixels further into the tile, up and away from its edge.
    DropOff(first, 1, {-40, 0});
    const CDPointValue truth = grid.tiles[0].flags[1];
    const CDPointValue got = g_project.GetImage(0)->GetFlagA(1);
    if (zoom < 0.5) {
      EXPECT_NEAR(got.x, truth.x, 0.5);
      EXPECT_NEAR(got.y, truth.y, 0.5);
    } else {
      // Searched within 10 pixels of the drop (and a little more to refine):
      // the twin lies beyond.
      EXPECT_LE(std::fabs(got.x - (truth.x - 40)), 11.5);
      // The result must stay near the drop and more than 20 pixels from the true place.
      EXPECT_GT(std::fabs(got.x - truth.x), 20.0);
    }
    EXPECT_FALSE(g_errorStatus.IsFailed());
    for (CImageDoc* d : host->docs) d->Frame()->DestroyWindow();
    host->docs.clear();
    host->Settle();
  }
}

TEST_F(FlagAssistantTest, WrappingEndsFindEachOther) {
  g_project.Clear();
  g_project.m_type = kType360Wrapping;
  // A panorama whose last 200 columns repeat its first 200.
  const int w = 900, h = 300, period = 700;
  const synthetic::Texture texture(4);
  auto image = std::make_unique<CRasterImage>();
  ASSERT_EQ(image->Create(w, h, true), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image->Row(y)[3 * x + c] = texture.Byte(x % period, y, 2 - c);
  CImage* record = AddRecord(1, w, h);
  CImageView& view = Open(record, std::move(image));
  view.SetZoom(1.0);
  view.ScrollTo({0, 0});
  view.PlaceDefaultFlags();
  // Flag 5 moved onto a point of the repeated part; flag 4 dropped near its twin.
  record->SetFlagA(5, {780, 150});
  record->SetFlagA(4, {80 + 3, 150 - 3});
  view.LoadFlagsFromImage();
  Press(view, {83, 147});
  Release(view, {83, 147});
  EXPECT_NEAR(record->GetFlagA(4).x, 80, 0.5);
  EXPECT_NEAR(record->GetFlagA(4).y, 150, 0.5);
}

}  // namespace
}  // namespace rovane
