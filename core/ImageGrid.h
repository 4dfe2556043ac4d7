// The numbering grid of a project's images, as pure functions of the project
// type, the arrangement and image numbers.
//
// Image Stitching numbers its tiles row x 100 + column: 1, 2, ... along the
// first row, 101, 102, ... along the second (rows from 0, columns from 1).
// Photo Stitching and the Lens Wizard number their photos 1, 2, ... along a
// row (arrangement 0) or down a column (arrangement 1).
//
// Flags 0..3 of an image sit at its corners; a flag number is shared by the
// two or four images meeting at a corner, so the corner a flag sits at
// alternates with the parity of the row and of the column (or, in a photo row
// or column, of the number).
#pragma once

#include <climits>
#include <cstddef>

#include "core/ProjectTypes.h"

namespace rovane {

constexpr int kGridRowStep = 100;
// The largest number of a tile: an insertion that pushes a column's last tile
// beyond it drops that tile.
constexpr int kGridNumberLimit = 100 * kGridRowStep;
// A neighbour the layout does not have.
constexpr int kNoNeighbour = INT_MIN;

constexpr int GridRow(int number) { return number / kGridRowStep; }
constexpr int GridColumn(int number) { return number % kGridRowStep; }
constexpr bool InFirstGridRow(int number) { return number < kGridRowStep; }
constexpr bool StartsGridRow(int number) { return number % kGridRowStep == 1; }

struct GridLayout {
  int type = kTypeNone;
  int arrangement = 0;  // Photo Stitching and the Lens Wizard: 0 a row, 1 a column

  // Photo Stitching and both Lens Wizard types.
  bool IsPhotoType() const { return type >= kTypePhotoStitching && type <= kTypeLensWizard3; }
  bool IsPhotoColumn() const { return IsPhotoType() && arrangement == 1; }
};

// The numbers the neighbours of `number` would carry, kNoNeighbour for a side
// the layout has none on (a photo row has nothing above or below, a photo
// column nothing left or right). Whether an image of that number exists is
// the caller's question.
struct GridNeighbours {
  int left = kNoNeighbour;
  int above = kNoNeighbour;
  int right = kNoNeighbour;
  int below = kNoNeighbour;
};
GridNeighbours NeighbourNumbers(const GridLayout& layout, int number);

// The side of its overlap that automatic placement samples an image on:
// against the image to the left, the one above, both (inner Image Stitching
// tiles), or none that the numbering determines.
enum class OverlapSide { kLeft, kAbove, kBoth, kNone };
OverlapSide OverlapSideOf(const GridLayout& layout, int number);

// The image automatic placement searches against: the previous one in the
// list, or the one above (the first tile of a lower Image Stitching row).
enum class GridSide { kPrevious, kAbove };
GridSide PlacementSideOf(const GridLayout& layout, int number);

// The seams the renderer blends an image along: none for image 1, the left
// one along the first row (arrangement 0), the upper one for the first image
// of a row and in a column (arrangement 1), both for every other image.
enum class BlendSides { kNone, kLeft, kAbove, kBoth };
BlendSides BlendSidesOf(int number, int arrangement);

// The flags of an inner Image Stitching tile at the corners it shares.
struct GridCornerFlags {
  int withAbove[2];  // the two shared with the tile above
  int withLeft;      // the one shared with the tile to the left, below the corner
  int corner;        // the one at the corner shared with the upper-left, upper and left tiles
  int aboveOther;    // the one shared with the tile above, away from `corner`
};
GridCornerFlags CornerFlagsOf(int number);

// The flag pairs that place an image by flags: point `flag` of the neighbour
// on `side` with the same point of the image.
struct GridFlagPair {
  GridSide side = GridSide::kPrevious;
  int flag = 0;
};
struct PlacementPairs {
  int count = 0;  // 0: the layout does not place this image by flags
  GridFlagPair pairs[3];
  // Two pairs along the upper edge (a column step), not the left one.
  bool alongTopEdge = false;
  // The fit adds the second pair itself (the Lens Wizard always, the other
  // two-pair layouts when the project asks for one flag per pair).
  bool alwaysOneFlag = false;
  bool oneFlagAllowed = false;
};
PlacementPairs PlacementPairsOf(const GridLayout& layout, int number);

// Renumbering keeps flags at their corners by swapping them.
enum FlagSwap : unsigned {
  kSwapNone = 0,
  kSwapLeftRight = 1,  // 0 with 1, 2 with 3
  kSwapTopBottom = 2,  // 0 with 2, 1 with 3
  kSwapPairSets = 4,   // 0..3 with 4..7 (the three-photo Lens Wizard)
};
// The swaps for an image moved from number `from` to `to`, by the parity of
// the numbers (and of the rows in Image Stitching).
unsigned RemapFlagSwaps(const GridLayout& layout, int from, int to);
// The swaps for an image shifted one place by an insertion or a removal:
// Image Stitching swaps by the step (one column or one row), the other types
// as RemapFlagSwaps.
unsigned ShiftFlagSwaps(const GridLayout& layout, int from, int to);

// Where flags 0..3 of a new image go, as corners of the visible frame: the
// odd layout puts 0 top left, 1 top right, 2 bottom left, 3 bottom right;
// mirrored exchanges left and right, flipped top and bottom. Image Stitching
// chooses by the parity of the column and of the row, Photo Stitching by the
// parity of the number (mirrored along a row, flipped down a column).
enum class FlagCornerLayout { kOdd, kMirrored, kFlipped, kMirroredFlipped };
FlagCornerLayout DefaultFlagLayout(const GridLayout& layout, int number);
// The corner flag `flag` (0..3) sits at in `cornerLayout`.
struct FlagCorner {
  bool right = false;
  bool bottom = false;
};
FlagCorner FlagCornerOf(FlagCornerLayout cornerLayout, int flag);

// Where the Flag Assistant looks for the twin of flag `flag` of image
// `number`: up to three images in order of preference, each with the flag
// that shows the same point there. 360 Wrapping pairs flags 4 and 5 of
// image 1 with each other (the two ends of the panorama show one scene).
struct FlagPartner {
  int number = 0;
  int flag = 0;
};
struct FlagPartners {
  int count = 0;
  FlagPartner candidates[3];
};
FlagPartners FlagPartnersOf(const GridLayout& layout, int number, int flag);
// The code the Flag Assistant's search takes for flag `flag`.
int FlagPartnerCode(const GridLayout& layout, int flag);

// Numbers 1, 2, ... along the first row, each later row starting 100 after
// the previous row's first number.
bool NumberedConsecutivelyByRows(const int* numbers, size_t count);

}  // namespace rovane
