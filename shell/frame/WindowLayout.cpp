/*
 * Computes where windows go from counts, sizes and image numbers alone, touching no window.
 * TileGeometry and VerticalTileZOrder both split a count through LinesFor, so z-order positions
 * match the places a vertical tiling hands out. The browser functions work on list indices of a
 * BrowserGrid and find neighbours by grid number.
 */
#include "shell/frame/WindowLayout.h"

#include <algorithm>
#include <cmath>

namespace rovane {

namespace {

// Corrects the floating-point root both ways against rounding: 24 gives 4, 25 gives 5.
int FloorSqrt(int n) {
  int r = static_cast<int>(std::sqrt(static_cast<double>(n)));
  while ((r + 1) * (r + 1) <= n) ++r;
  while (r * r > n) --r;
  return r;
}

// The lines (columns or rows) of a tiling of `count` windows: ⌊√count⌋ full
// lines of the cross direction decide how many lines there are; the last
// line takes what is left.
struct Lines {
  int lines = 0;    // lines along the direction of travel
  int perLine = 0;  // windows in each line but the last
  int last = 0;     // windows in the last line
};

Lines LinesFor(int count) {
  Lines l;
  l.perLine = FloorSqrt(count);
  l.lines = count / l.perLine;
  l.last = count - l.perLine * (l.lines - 1);
  return l;
}

int IndexOfNumber(const BrowserGrid& grid, int number) {
  const auto it = std::find(grid.numbers.begin(), grid.numbers.end(), number);
  return it == grid.numbers.end() ? -1 : static_cast<int>(it - grid.numbers.begin());
}

bool SingleLine(const BrowserGrid& grid) { return grid.rows == 1 || grid.columns == 1; }

// The smallest shown number and its list index; false when none is shown.
bool FirstShown(const BrowserGrid& grid, const std::vector<int>& shownNumbers, int& number, int& index) {
  if (shownNumbers.empty()) return false;
  number = *std::min_element(shownNumbers.begin(), shownNumbers.end());
  index = IndexOfNumber(grid, number);
  return true;
}

}  // namespace

// Place i goes to the i-th window in z-order, line by line. Integer bounds make neighbours share
// edges: vertical, 5 windows in 600 x 400 gives columns split at x 300, the first cut at y 200,
// the last at 133 and 266.
std::vector<TileRect> TileGeometry(TileDirection direction, int count, int width, int height) {
  std::vector<TileRect> places;
  if (count <= 0) return places;
  const Lines l = LinesFor(count);
  const bool vertical = direction == TileDirection::Vertical;
  // Along: the extent the lines share out; across: the extent each line
  // shares among its windows.
  const int along = vertical ? width : height;
  const int across = vertical ? height : width;
  for (int line = 0; line < l.lines; ++line) {
    const int n = line == l.lines - 1 ? l.last : l.perLine;
    const int a0 = line * along / l.lines;
    const int a1 = (line + 1) * along / l.lines;
    for (int k = 0; k < n; ++k) {
      const int c0 = k * across / n;
      const int c1 = (k + 1) * across / n;
      places.push_back(vertical ? TileRect{a0, c0, a1 - a0, c1 - c0} : TileRect{c0, a0, c1 - c0, a1 - a0});
    }
  }
  return places;
}

// Every column but the last takes positions row by row, i * columns + j; the rest fill the last
// column in order. For 4 windows: 0, 2, 1, 3, so the left column shows 0 over 2 and the right 1
// over 3.
std::vector<int> VerticalTileZOrder(int count) {
  std::vector<int> order;
  if (count <= 0) return order;
  const Lines l = LinesFor(count);
  const int rows = l.perLine;
  const int columns = l.lines;
  std::vector<bool> taken(count, false);
  for (int j = 0; j < columns - 1; ++j)
    for (int i = 0; i < rows; ++i) {
      order.push_back(i * columns + j);
      taken[i * columns + j] = true;
    }
  for (int p = 0; p < count; ++p)
    if (!taken[p]) order.push_back(p);
  return order;
}

std::vector<int> VerticalActivationOrder(int count) {
  std::vector<int> order = VerticalTileZOrder(count);
  std::reverse(order.begin(), order.end());
  return order;
}

// Otherwise every shown number must share the first one's grid column; an empty list stacks, as
// the loop never runs.
bool ArrangeStacksWindows(const GridLayout& layout, const std::vector<int>& shownNumbers) {
  if (layout.type != kTypeImageStitching && layout.arrangement == 1) return true;
  for (int n : shownNumbers)
    if (GridColumn(n) != GridColumn(shownNumbers.front())) return false;
  return true;
}

// The right neighbour is the next list index, the two below are found by number a row step on, and
// a missing one is dropped; the last row yields start alone, the last column start and the image
// below.
std::vector<int> BrowserGroup(const BrowserGrid& grid, int start) {
  const int count = static_cast<int>(grid.numbers.size());
  if (start < 0 || start >= count) return {};
  std::vector<int> group{start};
  auto addIndex = [&](int index) {
    if (index >= 0 && index < count) group.push_back(index);
  };
  if (SingleLine(grid)) {
    addIndex(start + 1);
    return group;
  }
  const int d = grid.numbers[start];
  const bool lastRow = GridRow(d) + 1 >= grid.rows;
  const bool lastColumn = GridColumn(d) >= grid.columns;
  if (lastRow || lastColumn) {
    if (lastColumn && !lastRow) addIndex(IndexOfNumber(grid, d + kGridRowStep));
    return group;
  }
  addIndex(start + 1);
  addIndex(IndexOfNumber(grid, d + kGridRowStep));
  addIndex(IndexOfNumber(grid, d + kGridRowStep + 1));
  return group;
}

// An unknown smallest number gives k = -1, so a plain step yields 0. A single line wraps to 0 from
// the last pair, e.g. 5 images with k = 3; in a mosaic the last-but-one column steps two, away
// from the last two rows.
int BrowserRightStart(const BrowserGrid& grid, const std::vector<int>& shownNumbers) {
  int m = 0, k = 0;
  if (!FirstShown(grid, shownNumbers, m, k)) return 0;
  const int count = static_cast<int>(grid.numbers.size());
  if (SingleLine(grid)) return k >= count - 2 ? 0 : k + 1;
  const int column = GridColumn(m);
  const int row = GridRow(m) + 1;
  const int C = grid.columns;
  const int R = grid.rows;
  if ((column < C - 1 && row < R) || (column == C && row < R - 1)) return k + 1;
  if (column == C - 1 && row < R - 1) return k + 2;
  if (column < C - 1 && row >= R) return IndexOfNumber(grid, m - kGridRowStep + 1);
  return 0;
}

// A single line wraps from index 0 to the last pair. From the last row, or the first column of the
// first row, the start moves to the image a row up and a column left, reckoned from the last image
// at index 0; when that number is missing, k - 1 or the last index is used.
int BrowserLeftStart(const BrowserGrid& grid, const std::vector<int>& shownNumbers) {
  int m = 0, k = 0;
  if (!FirstShown(grid, shownNumbers, m, k)) return 0;
  const int count = static_cast<int>(grid.numbers.size());
  if (SingleLine(grid)) return k == 0 ? count - 2 : k - 1;
  const bool firstColumn = GridColumn(m) < 2;
  const bool lastRow = GridRow(m) + 1 >= grid.rows;
  if (!firstColumn && !lastRow) return k - 1;
  if (firstColumn && !InFirstGridRow(m)) return k - 2;
  if (k != 0) {
    const int above = IndexOfNumber(grid, m - kGridRowStep - 1);
    return above >= 0 ? above : k - 1;
  }
  const int above = IndexOfNumber(grid, grid.numbers.back() - kGridRowStep - 1);
  return above >= 0 ? above : count - 1;
}

}  // namespace rovane
