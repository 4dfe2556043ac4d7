// The rules of flag editing that depend only on the project: which icon each
// flag of an image shows, which flags are left out or may not be dragged,
// where a new image's flags go, the crop and wrap frames, which flag a click
// picks. No window is involved; the flag tool applies them.
#pragma once

#include <array>

#include "core/Project.h"

namespace rovane {

// Icon ids, one image each.
enum FlagIcon : int {
  kIconManual0 = 361,
  kIconManual1 = 362,
  kIconManual2 = 364,
  kIconManual3 = 363,
  kIconAuto0 = 365,
  kIconAuto1 = 367,
  kIconAuto2 = 368,
  kIconAuto3 = 366,
  kIconUnused = 341,
};
// Every icon id there is an image for.
const std::array<int, 24>& AllFlagIcons();

constexpr int kFlagIconWidth = 32;
constexpr int kFlagIconHeight = 34;

// What an image's flags look like and allow.
struct FlagLook {
  std::array<int, kMaxFlags> icon{};
  std::array<int, kMaxFlags> skip{};  // non-zero: not drawn and never hit
  std::array<int, 4> lock{};          // non-zero: flag 0..3 may not be dragged
};
FlagLook FlagLookOf(const CProject& project, const CImage& image);

// The flags of a new image in zoomed image pixels, from the visible frame
// (left, top, width, height of the visible part of the zoomed image). `count`
// is the number of flags the image gets (0: the type places none there).
struct DefaultFlags {
  int count = 0;
  std::array<CDPointValue, kMaxFlags> points{};
};
DefaultFlags DefaultFlagsOf(const CProject& project, int number, int left, int top, int width, int height);

// False when the user may not pick flag `index` of image `number`, whatever
// the locks say.
bool FlagPickAllowed(const CProject& project, int number, int index);

// A coordinate read from a project file: a value that is not finite counts as 0.
double FlagCoordinate(double v);
// A pixel position from a flag coordinate, saturated to the int range
// (truncated, as every conversion to a pixel).
int SaturatedPixel(double v);
// Rounded to the nearest pixel, halves up, saturated.
int RoundedPixel(double v);

// The flag hit at zoomed point (x, y): the 32-pixel box of a flag at f spans
// trunc(f z - 23) to trunc(f z + 9) both ways. `fromLast` tests from the last
// flag down. -1 when none.
int HitTestFlags(const CDPointValue* flags, const int* skip, int count, double zoom, int x, int y, bool fromLast);

// The Flag Assistant's search size by zoom.
int FlagSearchSize(double zoom);

// The frame of a 360 Wrapping image: a rotation that makes the line from flag
// 4 to flag 5 the u axis, with the guide lines v = v(0) (top) and v = v(3)
// (bottom) spanning u(4) to u(5).
struct WrapFrame {
  double c = 1.0, s = 0.0;  // (u, v) = (c x + s y, -s x + c y)
  CDPointValue f0, f1, f3, f4, f5;  // flags 0, 1, 3, 4, 5 in frame coordinates
  double topGap = 0.0;     // v(4) - v(0)
  double bottomGap = 0.0;  // v(3) - v(5)

  CDPointValue ToFrame(CDPointValue p) const { return {c * p.x + s * p.y, -s * p.x + c * p.y}; }
  CDPointValue FromFrame(CDPointValue q) const { return {c * q.x - s * q.y, s * q.x + c * q.y}; }
  // Rebuilds from the flags (at least 6): the rotation stays when flags 4 and
  // 5 coincide (or lie beyond measure).
  void Build(const CDPointValue* flags);
  // The guide line at image point p: 2 the top, 1 the bottom, 0 none.
  int GuideAt(CDPointValue p, double zoom) const;
  // Flags 0, 1 and 3 from flags 4 and 5 and the gaps, in image coordinates.
  void DeriveFlags(CDPointValue* flags) const;
};

// The crop or wrap rectangle of flags 0, 1 and 3 (y either way): its
// corners in drawing order and its size in whole pixels.
struct CropOutline {
  CDPointValue corners[4];
  int width = 0;
  int height = 0;
};
CropOutline CropOutlineOf(CDPointValue f0, CDPointValue f1, CDPointValue f3);

}  // namespace rovane
