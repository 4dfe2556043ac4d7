#include "core/ImageGrid.h"

namespace rovane {

namespace {

bool Odd(int v) { return v % 2 != 0; }

}  // namespace

GridNeighbours NeighbourNumbers(const GridLayout& layout, int number) {
  GridNeighbours n;
  if (layout.IsPhotoColumn()) {
    n.above = number - 1;
    n.below = number + 1;
    return n;
  }
  n.left = number - 1;
  n.right = number + 1;
  if (!layout.IsPhotoType()) {
    n.above = number - kGridRowStep;
    n.below = number + kGridRowStep;
  }
  return n;
}

OverlapSide OverlapSideOf(const GridLayout& layout, int number) {
  if (layout.type == kTypeImageStitching) {
    if (InFirstGridRow(number)) return OverlapSide::kLeft;
    if (number == kGridRowStep) return OverlapSide::kNone;
    return StartsGridRow(number) ? OverlapSide::kAbove : OverlapSide::kBoth;
  }
  if (layout.type == kTypePhotoStitching) {
    if (layout.arrangement == 0) return OverlapSide::kLeft;
    if (layout.arrangement == 1) return OverlapSide::kAbove;
  }
  return OverlapSide::kNone;
}

GridSide PlacementSideOf(const GridLayout& layout, int number) {
  return layout.type == kTypeImageStitching && !InFirstGridRow(number) && StartsGridRow(number) ? GridSide::kAbove
                                                                                                : GridSide::kPrevious;
}

BlendSides BlendSidesOf(int number, int arrangement) {
  if (number == 1) return BlendSides::kNone;
  if (number <= kGridRowStep && arrangement == 0) return BlendSides::kLeft;
  if (StartsGridRow(number) || arrangement == 1) return BlendSides::kAbove;
  return BlendSides::kBoth;
}

GridCornerFlags CornerFlagsOf(int number) {
  const bool oddRow = Odd(GridRow(number));
  const bool evenColumn = !Odd(GridColumn(number));
  GridCornerFlags f{};
  f.withAbove[0] = oddRow ? 2 : 0;
  f.withAbove[1] = oddRow ? 3 : 1;
  f.withLeft = evenColumn ? (oddRow ? 1 : 3) : (oddRow ? 0 : 2);
  f.corner = evenColumn ? (oddRow ? 3 : 1) : (oddRow ? 2 : 0);
  f.aboveOther = oddRow ? (f.corner == 2 ? 3 : 2) : (f.corner == 0 ? 1 : 0);
  return f;
}

PlacementPairs PlacementPairsOf(const GridLayout& layout, int number) {
  PlacementPairs p;
  auto two = [&](GridSide side, int a, int b, bool alongTop) {
    p.count = 2;
    p.pairs[0] = {side, a};
    p.pairs[1] = {side, b};
    p.alongTopEdge = alongTop;
    p.oneFlagAllowed = true;
    return p;
  };
  // Along a row odd numbers share points 0 and 2 with the image before them,
  // even numbers points 1 and 3.
  auto rowPair = [&]() {
    return Odd(number) ? two(GridSide::kPrevious, 0, 2, false) : two(GridSide::kPrevious, 1, 3, false);
  };
  auto one = [&](int flag) {
    p.count = 1;
    p.pairs[0] = {GridSide::kPrevious, flag};
    p.alwaysOneFlag = true;
    return p;
  };
  switch (layout.type) {
    case kTypeImageStitching: {
      if (InFirstGridRow(number)) return rowPair();
      const GridCornerFlags f = CornerFlagsOf(number);
      if (StartsGridRow(number)) return two(GridSide::kAbove, f.withAbove[0], f.withAbove[1], true);
      p.count = 3;
      p.pairs[0] = {GridSide::kAbove, f.withAbove[0]};
      p.pairs[1] = {GridSide::kAbove, f.withAbove[1]};
      p.pairs[2] = {GridSide::kPrevious, f.withLeft};
      return p;
    }
    case kTypePhotoStitching:
      if (layout.arrangement == 1)
        return Odd(number) ? two(GridSide::kPrevious, 0, 1, true) : two(GridSide::kPrevious, 2, 3, true);
      return rowPair();
    case kTypeLensWizard2: return one(1);
    case kTypeLensWizard3: return one(number == 2 ? 5 : 1);
    default: return p;
  }
}

unsigned RemapFlagSwaps(const GridLayout& layout, int from, int to) {
  const bool sameParity = Odd(from) == Odd(to);
  switch (layout.type) {
    case kTypeImageStitching:
      return (Odd(GridRow(from)) != Odd(GridRow(to)) ? kSwapTopBottom : kSwapNone) |
             (sameParity ? kSwapNone : kSwapLeftRight);
    case kTypePhotoStitching:
      if (sameParity) return kSwapNone;
      return layout.arrangement == 1 ? kSwapTopBottom : kSwapLeftRight;
    case kTypeLensWizard3: return sameParity ? kSwapNone : kSwapPairSets;
    default: return kSwapNone;
  }
}

unsigned ShiftFlagSwaps(const GridLayout& layout, int from, int to) {
  if (layout.type != kTypeImageStitching) return RemapFlagSwaps(layout, from, to);
  const int step = to - from;
  return step == kGridRowStep || step == -kGridRowStep ? kSwapTopBottom : kSwapLeftRight;
}

FlagCornerLayout DefaultFlagLayout(const GridLayout& layout, int number) {
  const bool odd = Odd(number);
  if (layout.type == kTypeImageStitching) {
    if (!Odd(GridRow(number))) return odd ? FlagCornerLayout::kOdd : FlagCornerLayout::kMirrored;
    return odd ? FlagCornerLayout::kFlipped : FlagCornerLayout::kMirroredFlipped;
  }
  if (odd) return FlagCornerLayout::kOdd;
  return layout.arrangement == 1 ? FlagCornerLayout::kFlipped : FlagCornerLayout::kMirrored;
}

FlagCorner FlagCornerOf(FlagCornerLayout cornerLayout, int flag) {
  FlagCorner c{(flag & 1) != 0, (flag & 2) != 0};
  if (cornerLayout == FlagCornerLayout::kMirrored || cornerLayout == FlagCornerLayout::kMirroredFlipped)
    c.right = !c.right;
  if (cornerLayout == FlagCornerLayout::kFlipped || cornerLayout == FlagCornerLayout::kMirroredFlipped)
    c.bottom = !c.bottom;
  return c;
}

FlagPartners FlagPartnersOf(const GridLayout& layout, int number, int flag) {
  FlagPartners p;
  auto add = [&](int partnerNumber, int partnerFlag) {
    if (p.count < 3) p.candidates[p.count++] = {partnerNumber, partnerFlag};
  };
  const int n = number;
  switch (layout.type) {
    case kTypeImageStitching: {
      if (flag < 0 || flag > 3) return p;
      // The tiles meeting at the flag's corner: across its vertical edge,
      // across its horizontal edge, then diagonally; the order of the first
      // two follows the table the layouts were drawn from.
      static const int kOffsets[4][4][3] = {
          // odd column, even row
          {{-1, -100, -101}, {1, -100, -99}, {-1, 100, 99}, {1, 100, 101}},
          // even column, even row
          {{1, -100, -99}, {-1, -100, -101}, {1, 100, 101}, {-1, 100, 99}},
          // even column, odd row
          {{1, 100, 101}, {-1, 100, 99}, {-100, 1, -99}, {-100, -1, -101}},
          // odd column, odd row
          {{100, -1, 99}, {100, 1, 101}, {-100, -1, -101}, {-100, 1, -99}},
      };
      const bool oddColumn = Odd(GridColumn(n));
      const bool oddRow = Odd(GridRow(n));
      const int row = !oddRow ? (oddColumn ? 0 : 1) : (oddColumn ? 3 : 2);
      for (int offset : kOffsets[row][flag]) add(n + offset, flag);
      return p;
    }
    case kTypePhotoStitching: {
      if (flag < 0 || flag > 3) return p;
      const bool first = layout.arrangement == 1 ? flag < 2 : flag % 2 == 0;
      add(first == Odd(n) ? n - 1 : n + 1, flag);
      return p;
    }
    case kTypeLensWizard2:
      if (n == 1) {
        add(2, flag);
        add(101, flag);
      } else if (n == 2 || n == 101) {
        add(1, flag);
      }
      return p;
    case kTypeLensWizard3:
      if (n == 1) {
        add(2, flag);
        add(101, flag);
      } else if (n == 2) {
        add(flag < 4 ? 3 : 1, flag);
      } else if (n == 3) {
        add(2, flag);
      }
      return p;
    case kType360Wrapping:
      if (n == 1 && (flag == 4 || flag == 5)) add(1, flag == 4 ? 5 : 4);
      return p;
    default: return p;
  }
}

int FlagPartnerCode(const GridLayout& layout, int flag) {
  switch (layout.type) {
    case kTypeImageStitching: return flag + 1;
    case kTypePhotoStitching:
      if (layout.arrangement == 1) return flag == 0 || flag == 2 ? 1 : 2;
      return flag == 0 || flag == 1 ? 1 : 2;
    case kTypeLensWizard2: return flag + 1;
    case kTypeLensWizard3: return flag < 4 ? flag + 1 : flag - 3;
    case kType360Wrapping: return 1;
    default: return 0;
  }
}

bool NumberedConsecutivelyByRows(const int* numbers, size_t count) {
  if (count == 0 || numbers[0] != 1) return false;
  int rowFirst = 1;
  for (size_t i = 1; i < count; ++i) {
    if (numbers[i] == numbers[i - 1] + 1) continue;
    if (numbers[i] != rowFirst + kGridRowStep) return false;
    rowFirst += kGridRowStep;
  }
  return true;
}

}  // namespace rovane
