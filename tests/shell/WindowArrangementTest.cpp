// Arrange Windows, the two tilings and the image browser in a window area of
// a fixed size: places computed here from the area, not by the tiling code.
#include <QDir>
#include <QMdiSubWindow>
#include <QPainter>
#include <deque>
#include <map>

#include "imagewin/ImageView.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane::test {
namespace {

// Numbers the added images from a queue.
class NumberingFromQueue : public ScriptedShellDialogs {
 public:
  bool AskImageNumber(QWidget*, const NumberingRequest& request, int& number) override {
    number = numbers.empty() ? request.proposed : numbers.front();
    if (!numbers.empty()) numbers.pop_front();
    return true;
  }
  std::deque<int> numbers;
};

class WindowArrangementTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    SetShellDialogs(&numbering);
    ASSERT_EQ(Start(), -1);
    frame().resize(1000, 700);
    ProcessEventsFor(20);
    NewProject(NewProjectKind::ImageStitching);
  }
  void TearDown() override {
    SetShellDialogs(&dialogs);
    DesktopTest::TearDown();
  }

  // A picture showing its number, as a PNG file.
  std::string NumberedImage(int number) {
    QImage image(240, 160, QImage::Format_RGB888);
    image.fill(QColor::fromHsv((number * 47) % 360, 90, 235));
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(number));
    p.end();
    const std::string path = dir / ("image" + std::to_string(number) + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  }

  // Adds images numbered as given, each opening its window.
  void AddNumbered(const std::vector<int>& numbers) {
    for (int n : numbers) {
      numbering.numbers.push_back(n);
      AddImages({NumberedImage(n)});
    }
    ASSERT_EQ(frame().ImageDocuments().size(), numbers.size());
    for (CImageDoc* d : frame().ImageDocuments()) d->Frame()->show();
  }

  QMdiSubWindow* WindowOf(int number) {
    for (CImageDoc* d : frame().ImageDocuments())
      if (d->Record() && d->Record()->m_number == number) return d->Frame();
    return nullptr;
  }
  QRect Place(int number) { return WindowOf(number)->geometry(); }
  QSize Area() { return frame().MdiArea()->viewport()->size(); }
  // The top of the row of minimised windows (the area's height without one).
  int TilingHeight() {
    int bottom = Area().height();
    for (QMdiSubWindow* w : frame().MdiArea()->subWindowList())
      if (w->isMinimized() && !w->isHidden()) bottom = std::min(bottom, w->y());
    return bottom;
  }
  // Topmost first.
  std::vector<QMdiSubWindow*> ZOrder() {
    const QList<QMdiSubWindow*> stack = frame().MdiArea()->subWindowList(QMdiArea::StackingOrder);
    return std::vector<QMdiSubWindow*>(stack.rbegin(), stack.rend());
  }

  NumberingFromQueue numbering;
};

TEST_F(WindowArrangementTest, TileVerticallyPutsTheMosaicInItsRows) {
  AddNumbered({201, 102, 1, 101, 2});
  frame().RunCommand(kCmdTileVertically);
  ASSERT_TRUE(frame().ProjectFrame()->isMinimized());
  const int w = Area().width();
  const int h = TilingHeight();
  ASSERT_LT(h, Area().height());
  // Two columns: 1 over 101 on the left; 2, 102 and 201 on the right.
  EXPECT_EQ(Place(1), QRect(0, 0, w / 2, h / 2));
  EXPECT_EQ(Place(101), QRect(0, h / 2, w / 2, h - h / 2));
  EXPECT_EQ(Place(2), QRect(w / 2, 0, w - w / 2, h / 3));
  EXPECT_EQ(Place(102), QRect(w / 2, h / 3, w - w / 2, 2 * h / 3 - h / 3));
  EXPECT_EQ(Place(201), QRect(w / 2, 2 * h / 3, w - w / 2, h - 2 * h / 3));
}

TEST_F(WindowArrangementTest, FourAndSevenWindowsComeRowByRowInNumberOrder) {
  struct Case {
    std::vector<int> added;
    std::vector<std::vector<int>> columns;  // each from the top
  };
  const std::vector<Case> cases = {
      {{4, 2, 3, 1}, {{1, 3}, {2, 4}}},
      {{7, 1, 6, 2, 5, 3, 4}, {{1, 4}, {2, 5}, {3, 6, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added.size());
    frame().CloseAllImageWindows();
    while (g_project.GetImageCount() > 0) g_project.RemoveImage(0);
    AddNumbered(c.added);
    frame().RunCommand(kCmdTileVertically);
    const int w = Area().width();
    const int columns = static_cast<int>(c.columns.size());
    for (int col = 0; col < columns; ++col) {
      int y = -1;
      for (int number : c.columns[col]) {
        SCOPED_TRACE(number);
        EXPECT_EQ(Place(number).x(), col * w / columns);
        EXPECT_GT(Place(number).y(), y);
        y = Place(number).y();
      }
    }
  }
}

TEST_F(WindowArrangementTest, ArrangeStacksAColumn) {
  AddNumbered({201, 1, 101});
  frame().RunCommand(kCmdArrangeWindows);
  const int w = Area().width();
  const int h = TilingHeight();
  EXPECT_EQ(Place(1), QRect(0, 0, w, h / 3));
  EXPECT_EQ(Place(101), QRect(0, h / 3, w, 2 * h / 3 - h / 3));
  EXPECT_EQ(Place(201), QRect(0, 2 * h / 3, w, h - 2 * h / 3));
  // A mosaic is tiled vertically instead.
  numbering.numbers.push_back(2);
  AddImages({NumberedImage(2)});
  frame().RunCommand(kCmdArrangeWindows);
  EXPECT_EQ(Place(2).x(), Area().width() / 2);
  EXPECT_EQ(Place(2).y(), 0);
}

TEST_F(WindowArrangementTest, TwentyTwoWindowsKeepTheirZOrder) {
  std::vector<int> numbers;
  for (int n = 1; n <= 22; ++n) numbers.push_back(n);
  AddNumbered(numbers);
  // Number 1 is activated last and ends on top, the rest below in reverse.
  for (int n = 22; n >= 1; --n) frame().MdiArea()->setActiveSubWindow(WindowOf(n));
  frame().ProjectFrame()->showMinimized();
  const std::vector<QMdiSubWindow*> before = ZOrder();
  frame().RunCommand(kCmdTileVertically);
  EXPECT_EQ(ZOrder(), before);
  // Places follow that z-order: 22 windows in 4 rows and 5 columns, the
  // last column taking 6.
  const std::vector<TileRect> places = TileGeometry(TileDirection::Vertical, 22, Area().width(), TilingHeight());
  std::vector<QMdiSubWindow*> tiled;
  for (QMdiSubWindow* w : before)
    if (!w->isMinimized()) tiled.push_back(w);
  ASSERT_EQ(tiled.size(), 22u);
  EXPECT_EQ(tiled[0], WindowOf(1));
  for (size_t i = 0; i < tiled.size(); ++i) {
    const TileRect& r = places[i];
    EXPECT_EQ(tiled[i]->geometry(), QRect(r.x, r.y, r.width, r.height)) << i;
  }
  EXPECT_EQ(Place(1), QRect(0, 0, Area().width() / 5, TilingHeight() / 4));
}

TEST_F(WindowArrangementTest, TheResultWindowIsAppended) {
  AddNumbered({1, 2, 101});
  g_project.m_resultPath = NumberedImage(999);
  ASSERT_TRUE(frame().ShowResultWindow(true));
  QMdiSubWindow* result = frame().ResultFrame();
  result->show();
  frame().RunCommand(kCmdTileVertically);
  const int w = Area().width();
  const int h = TilingHeight();
  // Four windows: 1 over 101, 2 over the result.
  EXPECT_EQ(Place(1), QRect(0, 0, w / 2, h / 2));
  EXPECT_EQ(Place(101), QRect(0, h / 2, w / 2, h - h / 2));
  EXPECT_EQ(Place(2), QRect(w / 2, 0, w - w / 2, h / 2));
  EXPECT_EQ(result->geometry(), QRect(w / 2, h / 2, w - w / 2, h - h / 2));
  // Tile Horizontally activates the result first: it ends below the images.
  frame().RunCommand(kCmdTileHorizontally);
  EXPECT_EQ(ZOrder().back()->isMinimized() ? ZOrder()[ZOrder().size() - 2] : ZOrder().back(), result);
  EXPECT_EQ(ZOrder().front(), WindowOf(1));
  EXPECT_EQ(Place(1).topLeft(), QPoint(0, 0));
  EXPECT_TRUE(frame().ProjectFrame()->isMinimized());
}

TEST_F(WindowArrangementTest, MinimisedWindowsKeepTheirRow) {
  AddNumbered({1, 2, 3, 4});
  WindowOf(3)->showMinimized();
  frame().RunCommand(kCmdTileVertically);
  const QRect minimised = WindowOf(3)->geometry();
  const QRect project = frame().ProjectFrame()->geometry();
  frame().RunCommand(kCmdTileHorizontally);
  frame().RunCommand(kCmdTileVertically);
  EXPECT_EQ(WindowOf(3)->geometry(), minimised);
  EXPECT_EQ(frame().ProjectFrame()->geometry(), project);
  for (int n : {1, 2, 4}) EXPECT_LE(Place(n).bottom(), std::min(minimised.top(), project.top())) << n;
}

TEST_F(WindowArrangementTest, BrowserWalksASingleRowTwoImagesAtATime) {
  AddNumbered({1, 2, 3, 4});
  auto shown = [this] {
    std::vector<int> numbers;
    for (CImageDoc* d : frame().ImageDocuments())
      if (!d->Frame()->isMinimized()) numbers.push_back(d->Record()->m_number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  frame().RunCommand(kCmdBrowseHome);
  EXPECT_EQ(shown(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(frame().ProjectFrame()->isMinimized());
  // Side by side, each fitted to its window.
  EXPECT_EQ(Place(1).y(), Place(2).y());
  EXPECT_LT(Place(1).x(), Place(2).x());
  frame().RunCommand(kCmdBrowseRight);
  EXPECT_EQ(shown(), (std::vector<int>{2, 3}));
  frame().RunCommand(kCmdBrowseRight);
  EXPECT_EQ(shown(), (std::vector<int>{3, 4}));
  frame().RunCommand(kCmdBrowseRight);
  EXPECT_EQ(shown(), (std::vector<int>{1, 2}));
  frame().RunCommand(kCmdBrowseLeft);
  EXPECT_EQ(shown(), (std::vector<int>{3, 4}));
}

TEST_F(WindowArrangementTest, BrowserOpensTheGroupsWindowsInAMosaic) {
  AddNumbered({1, 2, 3, 101, 102, 103});
  // Only image 103's window stays open.
  for (int n : {1, 2, 3, 101, 102}) frame().CloseImageWindowFor(g_project.GetImage(g_project.FindImage(n)));
  ProcessEventsFor(20);
  ASSERT_EQ(frame().ImageDocuments().size(), 1u);
  frame().RunCommand(kCmdBrowseHome);
  // The 2 x 2 group of 1 opens; 103 is minimised.
  ASSERT_EQ(frame().ImageDocuments().size(), 5u);
  EXPECT_TRUE(WindowOf(103)->isMinimized());
  const int w = Area().width();
  const int h = TilingHeight();
  EXPECT_EQ(Place(1), QRect(0, 0, w / 2, h / 2));
  EXPECT_EQ(Place(2), QRect(w / 2, 0, w - w / 2, h / 2));
  EXPECT_EQ(Place(101), QRect(0, h / 2, w / 2, h - h / 2));
  EXPECT_EQ(Place(102), QRect(w / 2, h / 2, w - w / 2, h - h / 2));
  // Each view was fitted to its window.
  for (int n : {1, 2, 101, 102}) {
    auto* view = &dynamic_cast<CImageChildFrame*>(WindowOf(n))->View();
    EXPECT_NE(view->Zoom(), 1.0) << n;
  }
  frame().RunCommand(kCmdBrowseRight);
  EXPECT_FALSE(WindowOf(103)->isMinimized());
  EXPECT_TRUE(WindowOf(1)->isMinimized());
}

// A picture of a tiled 2 x 3 mosaic for a person to look at (under
// scripts/screenshots it shows the windows as a desktop draws them).
TEST_F(WindowArrangementTest, ScreenshotOfATiledMosaic) {
  AddNumbered({103, 1, 102, 2, 101, 3});
  frame().RunCommand(kCmdTileVertically);
  ProcessEventsFor(50);
  const QString folder = QString(ROVANE_BINARY_DIR) + "/screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/tiled-mosaic.png";
  EXPECT_TRUE(frame().grab().save(path));
  // Row by row: 1, 2, 3 along the top.
  EXPECT_EQ(Place(1).y(), 0);
  EXPECT_EQ(Place(2).y(), 0);
  EXPECT_EQ(Place(3).y(), 0);
  EXPECT_GT(Place(101).y(), 0);
  EXPECT_LT(Place(1).x(), Place(2).x());
  EXPECT_LT(Place(2).x(), Place(3).x());
}

}  // namespace
}  // namespace rovane::test
