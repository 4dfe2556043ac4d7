// The thumbnail list on its own: thumbnail sizes, the item arrays, and the
// drag controller's thresholds, band, drop index and marker.
#include <gtest/gtest.h>

#include "core/RasterImage.h"
#include "shell/project/ThumbnailDrag.h"
#include "shell/project/ThumbnailList.h"
#include "support/GuiTestSupport.h"

namespace rovane {
namespace {

// Builds a test picture filled byte by byte with `value`, so each channel holds it; a zero side
// skips Create and leaves the image empty, which later tests use as the "no picture" case.
std::unique_ptr<CRasterImage> Picture(int width, int height, uint8_t value = 90) {
  auto image = std::make_unique<CRasterImage>();
  if (width > 0 && height > 0) {
    EXPECT_EQ(image->Create(width, height, true), 1);
    std::fill_n(image->Data(), image->ByteSize(), value);
  }
  return image;
}

// Each case is fitted into a 120 x 80 box. For example, 4000 x 1000 scales by min(120/4000,
// 80/1000) = 0.03, giving 120 x 30. Small pictures such as 3 x 2 are enlarged to 120 x 80, a
// one-pixel side stays at 1, and any zero side gives 0 x 0.
TEST(ThumbnailSize, FitsTheBoxKeepingTheShape) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {
      {4000, 1000, 120, 30}, {1000, 4000, 20, 80}, {120, 80, 120, 80}, {60, 40, 120, 80},
      {3, 2, 120, 80},       {100000, 1, 120, 1},  {0, 0, 0, 0},       {0, 50, 0, 0},
  };
  for (const Case& c : cases) {
    const QSize s = ThumbnailSize(c.w, c.h, 120, 80);
    EXPECT_EQ(s.width(), c.tw) << c.w << " x " << c.h;
    EXPECT_EQ(s.height(), c.th) << c.w << " x " << c.h;
  }
}

// The thumbnail is 400 x 100 fitted to 120 x 30, so each thumbnail pixel covers about 3.3 source
// columns; the edge pixels cover only black or only white.
TEST(MakeThumbnail, AveragesTheAreaEachPixelCovers) {
  // Left half black, right half white: the thumbnail keeps the halves.
  auto image = Picture(400, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 400; ++x) std::fill_n(image->Row(y) + x * 3, 3, x < 200 ? 0 : 255);
  const QImage thumb = MakeThumbnail(*image, 120, 80);
  ASSERT_EQ(thumb.size(), QSize(120, 30));
  EXPECT_EQ(qGray(thumb.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(thumb.pixel(119, 29)), 255);
  EXPECT_TRUE(MakeThumbnail(*Picture(0, 0), 120, 80).isNull());
}

// The fallback is a 120 x 80 picture filled with 200. Items added without a usable image show it.
// Cells are 400 x 82 and hold 120 x 80 thumbnails.
class ThumbnailListBoxTest : public test::GuiTest {
 protected:
  void SetUp() override {
    list.SetDefaultThumbnail(fallback.get());
    ASSERT_TRUE(list.SetCellSize(400, 82, 120, 80));
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) list.AddThumbnail(nullptr, QString("item %1").arg(i));
  }
  std::vector<QString> Texts() const {
    std::vector<QString> t;
    for (int i = 0; i < list.Count(); ++i) t.push_back(list.ItemText(i));
    return t;
  }
  std::unique_ptr<CRasterImage> fallback = Picture(120, 80, 200);
  CThumbnailListBox list;
};

// A cell narrower or shorter than the thumbnail is refused and leaves the previous size. A cell
// exactly the thumbnail's size is accepted.
TEST_F(ThumbnailListBoxTest, CellSizesThatDoNotHoldTheThumbnailAreRefused) {
  EXPECT_FALSE(list.SetCellSize(100, 82, 120, 80));
  EXPECT_FALSE(list.SetCellSize(400, 79, 120, 80));
  EXPECT_EQ(list.ItemWidth(), 400);
  EXPECT_EQ(list.ItemHeight(), 82);
  EXPECT_TRUE(list.SetCellSize(120, 80, 120, 80));
  EXPECT_EQ(list.ItemWidth(), 120);
}

// Both a null image and a 0 x 0 image fall back to the default thumbnail, whose 200 grey is
// checked at pixel (5, 5).
TEST_F(ThumbnailListBoxTest, ThumbnailsOfImagesAndTheDefaultForNoneOrAZeroSide) {
  auto wide = Picture(4000, 1000);
  auto tall = Picture(1000, 4000);
  auto empty = Picture(0, 0);
  list.AddThumbnail(wide.get(), "wide");
  list.AddThumbnail(tall.get(), "tall");
  list.AddThumbnail(empty.get(), "empty");
  list.InsertThumbnail(nullptr, "none", 0);
  EXPECT_EQ(Texts(), (std::vector<QString>{"none", "wide", "tall", "empty"}));
  EXPECT_EQ(list.ItemThumbnailSize(0), QSize(120, 80));
  EXPECT_EQ(list.ItemThumbnailSize(1), QSize(120, 30));
  EXPECT_EQ(list.ItemThumbnailSize(2), QSize(20, 80));
  EXPECT_EQ(list.ItemThumbnailSize(3), QSize(120, 80));
  EXPECT_EQ(list.Model().Thumbnail(3).toImage().pixelColor(5, 5), QColor(200, 200, 200));
}

// The moved item also takes the new text (its old text upper-cased). Moving down removes it first,
// so 1 -> 4 lands it at index 3, before the item that was at index 4. A target past the end
// appends it. A source outside the list returns false and changes nothing.
TEST_F(ThumbnailListBoxTest, MoveItemStandsBeforeTheItemThatWasAtTheTarget) {
  struct Case {
    int from, to;
    bool ok;
    std::vector<QString> order;
  } cases[] = {
      {3, 1, true, {"a", "D", "b", "c", "e"}},  // up: ends at the target
      {1, 4, true, {"a", "c", "d", "B", "e"}},  // down: ends before the target
      {1, 2, true, {"a", "B", "c", "d", "e"}},  // already there: only the text
      {0, 9, true, {"b", "c", "d", "e", "A"}},  // past the end: to the end
      {2, 2, true, {"a", "b", "c", "d", "e"}},
      {5, 0, false, {"a", "b", "c", "d", "e"}},
  };
  // The list is rebuilt for every case because the previous case reordered it.
  for (const Case& c : cases) {
    while (list.Count() > 0) list.RemoveItem(0);
    for (const char* t : {"a", "b", "c", "d", "e"}) list.AddThumbnail(nullptr, t);
    // An out-of-range source gets a placeholder text so that ItemText is never asked for index 5.
    const QString moved = c.from < 5 ? list.ItemText(c.from).toUpper() : "x";
    EXPECT_EQ(list.MoveItem(c.from, c.to, moved), c.ok) << c.from << " -> " << c.to;
    EXPECT_EQ(Texts(), c.order) << c.from << " -> " << c.to;
    EXPECT_EQ(list.Model().rowCount(), 5);
  }
}

TEST_F(ThumbnailListBoxTest, RemoveAndTextOutsideTheListDoNothing) {
  Fill(3);
  EXPECT_FALSE(list.RemoveItem(3));
  EXPECT_FALSE(list.SetItemText(3, "x"));
  EXPECT_TRUE(list.RemoveItem(1));
  EXPECT_TRUE(list.SetItemText(1, "last"));
  EXPECT_EQ(Texts(), (std::vector<QString>{"item 0", "last"}));
}

// A column of 50-px items in a 200 x 150 list.
class Column : public DragGeometry {
 public:
  explicit Column(int n) : m_n(n) {}
  int Count() const override { return m_n; }
  // The point is clamped to the client height (0..149) and then to the last item. So y = -15 maps
  // to item 0 and y = 164 maps to item 2; an empty column gives -1.
  int ItemAt(DragPoint p) const override {
    if (m_n == 0) return -1;
    return std::clamp(std::clamp(p.y, 0, 149) / 50, 0, m_n - 1);
  }
  DragRect ItemRect(int i) const override { return {0, i * 50, 200, i * 50 + 50}; }
  DragRect Client() const override { return {0, 0, 200, 150}; }

 private:
  int m_n;
};

// The drag starts only once the move reaches 5 px on either axis. Moving (-4, 4) still counts as a
// click.
TEST(ThumbnailDrag, SmallMovesAreNoDrag) {
  const Column g(3);
  struct Case {
    int dx, dy;
    bool drag;
  } cases[] = {{4, 0, false}, {-4, 4, false}, {5, 0, true}, {0, 5, true}, {0, -5, true}};
  for (const Case& c : cases) {
    ThumbnailDrag drag;
    EXPECT_TRUE(drag.Press({50, 60}, {1}, 1, false));
    drag.Move({50 + c.dx, 60 + c.dy}, {1}, g);
    EXPECT_EQ(drag.Dragging(), c.drag) << c.dx << ", " << c.dy;
  }
}

// A band of 15 px above and below the client still accepts a drop; from 16 px out the cursor is
// Forbidden. The drop index flips at an item's middle: 24 gives 0 and 25 gives 1, and 125 is item
// 2's middle, so it gives 3, after the last item.
TEST(ThumbnailDrag, TheBandAboveAndBelowTheListStillDrops) {
  const Column g(3);
  struct Case {
    int y;
    bool outside;
    ThumbnailDrag::Cursor cursor;
    int drop;
  } cases[] = {
      {-15, false, ThumbnailDrag::Cursor::Drop, 0},  {-16, true, ThumbnailDrag::Cursor::Forbidden, 0},
      {164, false, ThumbnailDrag::Cursor::Drop, 3},  {165, true, ThumbnailDrag::Cursor::Forbidden, 3},
      {24, false, ThumbnailDrag::Cursor::Drop, 0},   {25, false, ThumbnailDrag::Cursor::Drop, 1},
      {74, false, ThumbnailDrag::Cursor::Drop, 1},   {125, false, ThumbnailDrag::Cursor::Drop, 3},
  };
  for (const Case& c : cases) {
    ThumbnailDrag drag;
    drag.Press({100, 60}, {1}, 1, false);
    drag.Move({100, c.y}, {1}, g);
    EXPECT_EQ(drag.Outside(), c.outside) << c.y;
    EXPECT_EQ(drag.CurrentCursor(), c.cursor) << c.y;
    EXPECT_EQ(drag.DropIndex(), c.drop) << c.y;
  }
}

// At y = 140 the drop index is 3, past the last item, so the marker sits at item 2's bottom, 150.
// It spans that item's width, 0 to 200.
TEST(ThumbnailDrag, TheMarkerSitsAtTheTopOfTheDropItemOrTheBottomOfTheLast) {
  const Column g(3);
  ThumbnailDrag drag;
  drag.Press({100, 60}, {1}, 1, false);
  drag.Move({100, 10}, {1}, g);
  EXPECT_EQ(drag.MarkerFor(g).y, 0);
  drag.Move({100, 140}, {1}, g);
  const ThumbnailDrag::Marker m = drag.MarkerFor(g);
  EXPECT_TRUE(m.shown);
  EXPECT_EQ(m.y, 150);
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.right, 200);
}

// The dragged items {0, 1} are dropped at index 3. After the move they stand at 1 and 2, because
// both were above the drop point.
TEST(ThumbnailDrag, ReleaseMovesInsideAndNothingOutside) {
  const Column g(3);
  ThumbnailDrag drag;
  // A press without a selection captures nothing.
  EXPECT_FALSE(drag.Press({100, 60}, {}, 1, false));
  EXPECT_FALSE(drag.Pressed());

  drag.Press({100, 10}, {0, 1}, 0, false);
  drag.Move({100, 140}, {0, 1}, g);
  ThumbnailDrag::Outcome out = drag.Release({100, 140}, g);
  EXPECT_TRUE(out.drop);
  EXPECT_EQ(out.dropIndex, 3);
  EXPECT_EQ(out.dragged, (std::vector<int>{0, 1}));
  EXPECT_EQ(out.selection, (std::vector<int>{1, 2}));

  drag.Press({100, 10}, {0, 1}, 0, false);
  // At y = 300 the point is far past the 15 px band, so nothing drops and the selection is kept.
  drag.Move({100, 300}, {0, 1}, g);
  out = drag.Release({100, 300}, g);
  EXPECT_FALSE(out.drop);
  EXPECT_FALSE(out.selectionChanged);

  // Pressed and released on a selected item: only it stays selected.
  drag.Press({100, 60}, {0, 1, 2}, 1, false);
  // A 2 px move stays under the drag threshold, so the release counts as a click and narrows the
  // selection to the pressed item.
  out = drag.Release({100, 62}, g);
  EXPECT_FALSE(out.drop);
  EXPECT_EQ(out.selection, (std::vector<int>{1}));

  // With Shift or Ctrl the list's own selection handling decides.
  EXPECT_FALSE(drag.Press({100, 60}, {0, 1, 2}, 1, true));
  out = drag.Release({100, 60}, g);
  EXPECT_FALSE(out.selectionChanged);
}

// Of 120 selected items only 100 are dragged. The new selection starts at the drop index less the
// dragged items above it: for drop 5 and {0, 1, 2} that is 5 - 3 = 2, giving 2, 3, 4.
TEST(ThumbnailDrag, AtMostAHundredItemsMove) {
  std::vector<int> many(120);
  for (int i = 0; i < 120; ++i) many[static_cast<size_t>(i)] = i;
  ThumbnailDrag drag;
  drag.Press({0, 0}, many, 0, false);
  EXPECT_EQ(drag.Dragged().size(), 100u);
  EXPECT_EQ(SelectionAfterDrop(1, {3, 5}), (std::vector<int>{1, 2}));
  EXPECT_EQ(SelectionAfterDrop(5, {0, 1, 2}), (std::vector<int>{2, 3, 4}));
}

}  // namespace
}  // namespace rovane
