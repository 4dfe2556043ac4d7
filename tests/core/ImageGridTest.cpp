#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ImageGrid.h"

namespace rovane {
namespace {

constexpr int kNone = kNoNeighbour;
constexpr GridSide P = GridSide::kPrevious;
constexpr GridSide A = GridSide::kAbove;

struct GridCase {
  GridLayout layout;
  int number;
  GridNeighbours neighbours;
  OverlapSide overlap;
  BlendSides blend;
  std::vector<GridFlagPair> pairs;
  bool alongTopEdge;
};

// (1 above or 0 previous, flag) of each pair.
std::vector<std::pair<int, int>> Describe(const std::vector<GridFlagPair>& pairs) {
  std::vector<std::pair<int, int>> v;
  for (const GridFlagPair& p : pairs) v.emplace_back(p.side == A ? 1 : 0, p.flag);
  return v;
}

// A 3 x 3 Image Stitching grid and a column of three photos, written out by
// hand: flag 0 sits at the upper-left corner of tile 1, and two tiles meeting
// at a corner share the flag number there.
TEST(ImageGrid, ThreeByThreeGridAndPhotoColumn) {
  const GridLayout tiles{kTypeImageStitching, 0}, column{kTypePhotoStitching, 1};
  const GridCase cases[] = {
      {tiles, 1, {0, -99, 2, 101}, OverlapSide::kLeft, BlendSides::kNone, {{P, 0}, {P, 2}}, false},
      {tiles, 2, {1, -98, 3, 102}, OverlapSide::kLeft, BlendSides::kLeft, {{P, 1}, {P, 3}}, false},
      {tiles, 3, {2, -97, 4, 103}, OverlapSide::kLeft, BlendSides::kLeft, {{P, 0}, {P, 2}}, false},
      {tiles, 101, {100, 1, 102, 201}, OverlapSide::kAbove, BlendSides::kAbove, {{A, 2}, {A, 3}}, true},
      {tiles, 102, {101, 2, 103, 202}, OverlapSide::kBoth, BlendSides::kBoth, {{A, 2}, {A, 3}, {P, 1}}, false},
      {tiles, 103, {102, 3, 104, 203}, OverlapSide::kBoth, BlendSides::kBoth, {{A, 2}, {A, 3}, {P, 0}}, false},
      {tiles, 201, {200, 101, 202, 301}, OverlapSide::kAbove, BlendSides::kAbove, {{A, 0}, {A, 1}}, true},
      {tiles, 202, {201, 102, 203, 302}, OverlapSide::kBoth, BlendSides::kBoth, {{A, 0}, {A, 1}, {P, 3}}, false},
      {tiles, 203, {202, 103, 204, 303}, OverlapSide::kBoth, BlendSides::kBoth, {{A, 0}, {A, 1}, {P, 2}}, false},
      {column, 1, {kNone, 0, kNone, 2}, OverlapSide::kAbove, BlendSides::kNone, {{P, 0}, {P, 1}}, true},
      {column, 2, {kNone, 1, kNone, 3}, OverlapSide::kAbove, BlendSides::kAbove, {{P, 2}, {P, 3}}, true},
      {column, 3, {kNone, 2, kNone, 4}, OverlapSide::kAbove, BlendSides::kAbove, {{P, 0}, {P, 1}}, true},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.layout.type) + " image " + std::to_string(c.number));
    const GridNeighbours n = NeighbourNumbers(c.layout, c.number);
    EXPECT_EQ(n.left, c.neighbours.left);
    EXPECT_EQ(n.above, c.neighbours.above);
    EXPECT_EQ(n.right, c.neighbours.right);
    EXPECT_EQ(n.below, c.neighbours.below);
    EXPECT_EQ(OverlapSideOf(c.layout, c.number), c.overlap);
    EXPECT_EQ(BlendSidesOf(c.number, c.layout.arrangement), c.blend);
    const PlacementPairs p = PlacementPairsOf(c.layout, c.number);
    EXPECT_EQ(Describe(std::vector<GridFlagPair>(p.pairs, p.pairs + p.count)), Describe(c.pairs));
    EXPECT_EQ(p.alongTopEdge, c.alongTopEdge);
    EXPECT_FALSE(p.alwaysOneFlag);
    EXPECT_EQ(p.oneFlagAllowed, p.count == 2);
  }
}

TEST(ImageGrid, CornerFlagsOfInnerTiles) {
  // Tile 102's upper-left corner is shared by 1, 2, 101 and 102: tile 2 meets
  // 1 with flags 1 and 3, tile 101 meets 1 with flags 2 and 3, so flag 3.
  struct {
    int number, corner, aboveOther, withLeft;
  } const cases[] = {{102, 3, 2, 1}, {103, 2, 3, 0}, {202, 1, 0, 3}, {203, 0, 1, 2}};
  for (const auto& c : cases) {
    const GridCornerFlags f = CornerFlagsOf(c.number);
    EXPECT_EQ(f.corner, c.corner) << c.number;
    EXPECT_EQ(f.aboveOther, c.aboveOther) << c.number;
    EXPECT_EQ(f.withLeft, c.withLeft) << c.number;
  }
}

TEST(ImageGrid, LensWizardPairsAndPlacementSide) {
  const PlacementPairs two = PlacementPairsOf({kTypeLensWizard2, 0}, 2);
  ASSERT_EQ(two.count, 1);
  EXPECT_EQ(two.pairs[0].flag, 1);
  EXPECT_TRUE(two.alwaysOneFlag);
  EXPECT_EQ(PlacementPairsOf({kTypeLensWizard3, 0}, 2).pairs[0].flag, 5);
  EXPECT_EQ(PlacementPairsOf({kTypeLensWizard3, 0}, 3).pairs[0].flag, 1);
  EXPECT_EQ(PlacementPairsOf({kTypeCropping, 0}, 2).count, 0);

  EXPECT_EQ(PlacementSideOf({kTypeImageStitching, 0}, 101), GridSide::kAbove);
  EXPECT_EQ(PlacementSideOf({kTypeImageStitching, 0}, 102), GridSide::kPrevious);
  EXPECT_EQ(PlacementSideOf({kTypeImageStitching, 0}, 1), GridSide::kPrevious);
  EXPECT_EQ(PlacementSideOf({kTypePhotoStitching, 1}, 2), GridSide::kPrevious);
}

TEST(ImageGrid, RenumberingSwaps) {
  const GridLayout tiles{kTypeImageStitching, 0};
  EXPECT_EQ(RemapFlagSwaps(tiles, 2, 3), kSwapLeftRight);
  EXPECT_EQ(RemapFlagSwaps(tiles, 2, 102), kSwapTopBottom);
  EXPECT_EQ(RemapFlagSwaps(tiles, 2, 103), kSwapTopBottom | kSwapLeftRight);
  EXPECT_EQ(RemapFlagSwaps(tiles, 2, 204), kSwapNone);
  // A shift swaps by its step, whatever the row parity.
  EXPECT_EQ(ShiftFlagSwaps(tiles, 199, 200), kSwapLeftRight);
  EXPECT_EQ(ShiftFlagSwaps(tiles, 101, 1), kSwapTopBottom);
  EXPECT_EQ(RemapFlagSwaps({kTypePhotoStitching, 1}, 1, 2), kSwapTopBottom);
  EXPECT_EQ(RemapFlagSwaps({kTypePhotoStitching, 0}, 1, 2), kSwapLeftRight);
  EXPECT_EQ(ShiftFlagSwaps({kTypeLensWizard3, 0}, 3, 2), kSwapPairSets);
  EXPECT_EQ(ShiftFlagSwaps({kTypeLensWizard2, 0}, 3, 2), kSwapNone);
}

TEST(ImageGrid, ConsecutiveNumbering) {
  struct {
    std::vector<int> numbers;
    bool consecutive;
  } const cases[] = {
      {{1, 2, 3, 101, 102, 103}, true},
      {{1, 101, 201}, true},
      {{1}, true},
      {{}, false},
      {{2, 3}, false},
      {{1, 3}, false},
      {{1, 2, 201}, false},
      {{1, 1}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NumberedConsecutivelyByRows(c.numbers.data(), c.numbers.size()), c.consecutive) << c.numbers.size();
}

}  // namespace
}  // namespace rovane
