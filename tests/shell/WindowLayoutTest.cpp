// The window layout's rules: the tilings' places, the order that shows a
// mosaic row by row, Arrange Windows' choice and the image browser's groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "shell/frame/WindowLayout.h"

namespace rovane {
namespace {

// In the five-window vertical case the third column's 400 pixels split as 133, 133 and the
// leftover 134 (266 + 134 = 400), so the rounding remainder goes to the last place of the column.
TEST(TileGeometry, PlacesAsTheTilingsDo) {
  struct Case {
    TileDirection direction;
    int count, width, height;
    std::vector<TileRect> places;
  };
  const std::vector<Case> cases = {
      {TileDirection::Vertical, 0, 600, 400, {}},
      {TileDirection::Vertical, 1, 600, 400, {{0, 0, 600, 400}}},
      // Two rows, two columns; the last column takes three.
      {TileDirection::Vertical,
       5,
       600,
       400,
       {{0, 0, 300, 200}, {0, 200, 300, 200}, {300, 0, 300, 133}, {300, 133, 300, 133}, {300, 266, 300, 134}}},
      // One column of three.
      {TileDirection::Horizontal, 3, 300, 300, {{0, 0, 300, 100}, {0, 100, 300, 100}, {0, 200, 300, 100}}},
      // Two columns, two rows; the last row takes three.
      {TileDirection::Horizontal,
       5,
       600,
       400,
       {{0, 0, 300, 200}, {300, 0, 300, 200}, {0, 200, 200, 200}, {200, 200, 200, 200}, {400, 200, 200, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(TileGeometry(c.direction, c.count, c.width, c.height), c.places);
  }
}

// 997 and 613 are prime, so no count from 2 to 40 divides them and every tiling has remainders to
// place; each place must lie inside the area with a positive size.
TEST(TileGeometry, EveryWindowGetsItsShareAndTheAreaIsCovered) {
  for (TileDirection direction : {TileDirection::Horizontal, TileDirection::Vertical})
    for (int n = 1; n <= 40; ++n) {
      SCOPED_TRACE(n);
      const int w = 997, h = 613;
      const std::vector<TileRect> places = TileGeometry(direction, n, w, h);
      ASSERT_EQ(static_cast<int>(places.size()), n);
      long covered = 0;
      for (const TileRect& r : places) {
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.width, w);
        EXPECT_LE(r.y + r.height, h);
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        covered += static_cast<long>(r.width) * r.height;
      }
      // Places do not overlap (pairwise), so equal areas mean a full cover.
      for (size_t i = 0; i < places.size(); ++i)
        for (size_t j = i + 1; j < places.size(); ++j) {
          const TileRect& a = places[i];
          const TileRect& b = places[j];
          // Two rectangles are apart when one lies wholly left of, right of, above or below the
          // other; shared edges count as apart.
          const bool apart =
              a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
          EXPECT_TRUE(apart) << i << " " << j;
        }
      // Since no two places overlap, a summed area equal to w * h shows that the places leave no
      // gap.
      EXPECT_EQ(covered, static_cast<long>(w) * h);
    }
}

// For four windows the activation order read backwards, {0, 2, 1, 3}, is the Z order.
TEST(VerticalTiling, ActivationOrdersOfTheExamples) {
  EXPECT_EQ(VerticalActivationOrder(4), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(VerticalTileZOrder(4), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(VerticalActivationOrder(6), (std::vector<int>{5, 2, 4, 1, 3, 0}));
  EXPECT_EQ(VerticalActivationOrder(7), (std::vector<int>{6, 5, 2, 4, 1, 3, 0}));
  EXPECT_EQ(VerticalTileZOrder(5), (std::vector<int>{0, 2, 1, 3, 4}));
  EXPECT_EQ(VerticalTileZOrder(1), (std::vector<int>{0}));
  EXPECT_TRUE(VerticalTileZOrder(0).empty());
}

// In full grids the sorted windows come out row by row: position p in row
// p / c and column p % c.
TEST(VerticalTiling, FullGridsShowTheSortedWindowsRowByRow) {
  // Each n here is a full grid: rows is the largest r with r * r <= n, which divides n; for
  // example 12 gives 3 rows of 4 and 20 gives 4 rows of 5.
  for (int n : {4, 6, 9, 12, 16, 20}) {
    SCOPED_TRACE(n);
    const std::vector<int> z = VerticalTileZOrder(n);
    const std::vector<TileRect> places = TileGeometry(TileDirection::Vertical, n, 1200, 900);
    std::vector<TileRect> placeOf(n);
    // The vertical places run column by column, and placeOf gives window z[i] the i-th place; for
    // n = 4, z = {0, 2, 1, 3} puts window 1 in row 0, column 1 and window 2 in row 1, column 0.
    for (int i = 0; i < n; ++i) placeOf[z[i]] = places[i];
    int rows = 1;
    while ((rows + 1) * (rows + 1) <= n) ++rows;
    const int columns = n / rows;
    // For n = 6 (3 columns, 2 rows), position 4 must be at x = (4 % 3) * 1200 / 3 = 400 and y = (4
    // / 3) * 900 / 2 = 450.
    for (int p = 0; p < n; ++p) {
      EXPECT_EQ(placeOf[p].x, (p % columns) * 1200 / columns) << p;
      EXPECT_EQ(placeOf[p].y, (p / columns) * 900 / rows) << p;
    }
    // Every position appears once.
    EXPECT_EQ(std::set<int>(z.begin(), z.end()).size(), static_cast<size_t>(n));
  }
}

// Each case gives a project type, an arrangement and the shown image numbers, with whether Arrange
// Windows stacks them; an empty list stacks, and the same pair {1, 2} stacks for kTypeLensWizard3
// but not for image stitching with arrangement 1.
TEST(ArrangeWindows, StacksColumnsAndTilesMosaics) {
  struct Case {
    int type, arrangement;
    std::vector<int> shown;
    bool stacks;
  };
  const std::vector<Case> cases = {
      {kTypeImageStitching, 0, {1, 101, 201}, true}, {kTypeImageStitching, 0, {1, 2, 101, 102}, false},
      {kTypeImageStitching, 0, {2, 102}, true},      {kTypeImageStitching, 0, {}, true},
      {kTypePhotoStitching, 1, {1, 2, 3}, true},     {kTypePhotoStitching, 0, {1, 2}, false},
      {kTypeLensWizard3, 1, {1, 2}, true},           {kTypeImageStitching, 1, {1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.arrangement << " " << c.shown.size());
    EXPECT_EQ(ArrangeStacksWindows(GridLayout{c.type, c.arrangement}, c.shown), c.stacks);
  }
}

// Each grid lists image numbers, then a row count and a column count; kSmall lacks 102,
// kShortSecondRow has only 101 in its second row, and kGap lacks 2.
const BrowserGrid kMosaic3x3{{1, 2, 3, 101, 102, 103, 201, 202, 203}, 3, 3};
const BrowserGrid kRow3{{1, 2, 3}, 1, 3};
const BrowserGrid kRow4{{1, 2, 3, 4}, 1, 4};
const BrowserGrid kColumn3{{1, 101, 201}, 3, 1};
const BrowserGrid kSmall{{1, 2, 101}, 2, 2};
const BrowserGrid kShortSecondRow{{1, 2, 3, 101}, 2, 3};
const BrowserGrid kGap{{1, 3, 101, 102, 103}, 2, 3};
const BrowserGrid kSingle{{1}, 1, 1};

// Groups are list indices from a start index: in kMosaic3x3, start 4 gives {4, 5, 7, 8}, and in
// kSmall, start 0 gives {0, 1, 2} because 102 is absent; a start outside the list gives an empty
// group.
TEST(ImageBrowser, Groups) {
  struct Case {
    const char* what;
    const BrowserGrid* grid;
    int start;
    std::vector<int> group;
  };
  const std::vector<Case> cases = {
      {"upper-left 2 x 2", &kMosaic3x3, 0, {0, 1, 3, 4}},
      {"next along the row", &kMosaic3x3, 1, {1, 2, 4, 5}},
      {"inner 2 x 2", &kMosaic3x3, 4, {4, 5, 7, 8}},
      {"last column: the image and the one below", &kMosaic3x3, 2, {2, 5}},
      {"last column, last row", &kMosaic3x3, 8, {8}},
      {"last row", &kMosaic3x3, 6, {6}},
      {"outside the list", &kMosaic3x3, 9, {}},
      {"before the list", &kMosaic3x3, -1, {}},
      {"single row: two images", &kRow3, 0, {0, 1}},
      {"single row: the last alone", &kRow3, 2, {2}},
      {"single column: two images", &kColumn3, 1, {1, 2}},
      {"missing neighbour 102", &kSmall, 0, {0, 1, 2}},
      {"missing neighbours below", &kShortSecondRow, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BrowserGroup(*c.grid, c.start), c.group);
  }
}

// Both functions return the start index of the next group from the image numbers shown; in
// kMosaic3x3 the first group {1, 2, 101, 102} leads right to index 1 and wraps left to index 4,
// the last 2 x 2 group.
TEST(ImageBrowser, RightAndLeft) {
  struct Case {
    const char* what;
    const BrowserGrid* grid;
    std::vector<int> shown;
    int right, left;
  };
  const std::vector<Case> cases = {
      {"nothing shown", &kMosaic3x3, {}, 0, 0},
      {"first group: wraps left to the last group", &kMosaic3x3, {1, 2, 101, 102}, 1, 4},
      {"last group of a row: right to the next row", &kMosaic3x3, {2, 3, 102, 103}, 3, 0},
      {"second row start", &kMosaic3x3, {101, 102, 201, 202}, 4, 1},
      {"last group: right wraps to the start", &kMosaic3x3, {102, 103, 202, 203}, 0, 3},
      {"last column, first row", &kMosaic3x3, {3, 103}, 3, 1},
      {"last row, first column", &kMosaic3x3, {201}, 4, 4},
      {"last row, middle", &kMosaic3x3, {202}, 0, 3},
      {"last row, last column", &kMosaic3x3, {203}, 0, 4},
      {"single row: step and wrap", &kRow4, {1, 2}, 1, 2},
      {"single row: the end wraps right", &kRow4, {3, 4}, 0, 1},
      {"single row: the last image", &kRow4, {4}, 0, 2},
      {"left: no image 101 lower, the previous", &kGap, {103}, 0, 3},
      {"left from the start: the last index without its upper-left image", &kSmall, {1, 2, 101}, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BrowserRightStart(*c.grid, c.shown), c.right);
    EXPECT_EQ(BrowserLeftStart(*c.grid, c.shown), c.left);
  }
  // A single image: Left leads outside the list, so nothing happens.
  EXPECT_TRUE(BrowserGroup(kSingle, BrowserLeftStart(kSingle, {1})).empty());
}

}  // namespace
}  // namespace rovane
