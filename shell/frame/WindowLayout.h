// Where the image windows go: the tiling of the window area, the order that
// makes a tiling show a mosaic row by row, and the image browser that walks a
// mosaic a 2 x 2 group at a time. Pure functions of numbers and sizes, so the
// main window only collects its windows and applies the answers.
#pragma once

#include <vector>

#include "core/ImageGrid.h"

namespace rovane {

struct TileRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TileRect&) const = default;
};

enum class TileDirection {
  // ⌊√n⌋ columns, filled row by row from the top, each row from the left.
  Horizontal,
  // ⌊√n⌋ rows: columns from the left, each filled from the top.
  Vertical,
};

// The places of `count` windows given in z-order (topmost first) in an area
// of `width` x `height`. In the last column (vertical) or row (horizontal)
// go the windows left over, so every window gets a place.
std::vector<TileRect> TileGeometry(TileDirection direction, int count, int width, int height);

// For `count` windows sorted by image number, the z-order (topmost first, as
// positions in the sorted list) under which a vertical tiling shows them row
// by row in ascending number.
std::vector<int> VerticalTileZOrder(int count);
// The order to activate them in to get that z-order: the last one activated
// ends on top.
std::vector<int> VerticalActivationOrder(int count);

// Arrange Windows stacks the windows (horizontal tiling) for a column of
// photos or when every shown image lies in one column of the mosaic; a
// mosaic is tiled vertically.
bool ArrangeStacksWindows(const GridLayout& layout, const std::vector<int>& shownNumbers);

// The most windows either tiling reorders, and the most it collects.
constexpr int kHorizontalCollectLimit = 32;
constexpr int kHorizontalSortLimit = 31;
constexpr int kVerticalCollectLimit = 22;
constexpr int kVerticalSortLimit = 21;
// The result window joins the vertical order only beside this many images.
constexpr int kVerticalResultLimit = 20;

// The mosaic the browser walks: the project's image numbers in list order
// and its numbers of rows and columns.
struct BrowserGrid {
  std::vector<int> numbers;
  int rows = 0;
  int columns = 0;
};

// The list indices of the group that starts at list index `start` (empty
// when `start` lies outside the list): two images of a single row or
// column, else the 2 x 2 group whose upper-left image is `start`, cut at the
// last row and column.
std::vector<int> BrowserGroup(const BrowserGrid& grid, int start);

// Where Right and Left start the next group, given the numbers of the image
// windows now shown (not minimised). An index outside the list means that
// nothing happens.
int BrowserRightStart(const BrowserGrid& grid, const std::vector<int>& shownNumbers);
int BrowserLeftStart(const BrowserGrid& grid, const std::vector<int>& shownNumbers);

}  // namespace rovane
