/*
 * Works out, from the project alone, how each image's flags look, where new flags go, which flags
 * may be picked, how a click hits a flag, and the 360 Wrapping and crop geometry. FlagLookOf
 * starts every slot at the unused icon and fills it by project type; the two stitching types then
 * pass through MarkUnusedCorners, which checks the layout's neighbours of the image. WrapFrame
 * keeps a rotation and two gaps: Build must run before GuideAt or DeriveFlags gives current
 * answers. Each Build also recomputes both gaps, so a caller that wants to keep a gap saves it
 * first and restores it afterwards.
 */
#include "imagewin/FlagRules.h"

#include <climits>
#include <cmath>

#include "core/ImageGrid.h"
#include "engine/FlagRectangle.h"

namespace rovane {

namespace {

constexpr std::array<int, 4> kManualIcons = {kIconManual0, kIconManual1, kIconManual2, kIconManual3};
constexpr std::array<int, 4> kAutoIcons = {kIconAuto0, kIconAuto1, kIconAuto2, kIconAuto3};
// The lens wizard types' icon ids in flag order; FlagLookOf copies them into the first seven or
// eight slots.
constexpr std::array<int, 7> kLensWizard2Icons = {135, 136, 137, 138, 152, 153, 154};
constexpr std::array<int, 8> kLensWizard3Icons = {185, 190, 180, 181, 177, 178, 179, 188};

// A zero m_autoStitch is what selects the automatic icons and the full lock.
bool Automatic(const CProject& project) { return project.m_autoStitch == 0; }

// The Photo Stitching flags of one flag per pair: the two that join the
// previous image stay free.
void PhotoLook(const CProject& project, FlagLook& look) {
  // An m_arrangement of 1 stacks the images in a column, which changes which corners pair up.
  const bool column = project.m_arrangement == 1;
  switch (project.m_autoStitch) {
    case 0:
      for (int k = 0; k < 4; ++k) look.icon[k] = kAutoIcons[k];
      look.lock = {1, 1, 1, 1};
      break;
    case 1:
      if (column) {
        // Column: slots 1 and 3 show automatic icons and are locked; slots 0 and 2 stay manual and
        // free.
        for (int k = 0; k < 4; ++k) look.icon[k] = std::array{kIconManual0, kIconAuto2, kIconManual1, kIconAuto3}[k];
        look.lock = {0, 1, 0, 1};
      } else {
        // Row: slots 2 and 3 show automatic icons and are locked.
        for (int k = 0; k < 4; ++k) look.icon[k] = std::array{kIconManual0, kIconManual1, kIconAuto2, kIconAuto3}[k];
        look.lock = {0, 0, 1, 1};
      }
      break;
    default:
      for (int k = 0; k < 4; ++k)
        look.icon[k] = column ? std::array{kIconManual0, kIconManual2, kIconManual1, kIconManual3}[k] : kManualIcons[k];
      break;
  }
}

// A corner flag without the images it joins is of no use.
void MarkUnusedCorners(const CProject& project, int number, FlagLook& look) {
  const FlagCornerLayout corners = DefaultFlagLayout(project.Layout(), number);
  for (int k = 0; k < 4; ++k) {
    const FlagCorner at = FlagCornerOf(corners, k);
    // Each corner checks only the neighbour on the side it faces: a right corner checks the right
    // neighbour, a bottom corner the lower one.
    const bool across = at.right ? project.HasRightNeighbour(number) : project.HasLeftNeighbour(number);
    const bool upDown = at.bottom ? project.HasLowerNeighbour(number) : project.HasUpperNeighbour(number);
    bool used;
    // Image Stitching keeps a corner that has a neighbour either way; Photo Stitching keeps it
    // only for the neighbour along the arrangement, which is vertical for a column.
    if (project.m_type == kTypeImageStitching)
      used = across || upDown;
    else
      used = project.m_arrangement == 1 ? upDown : across;
    // Skipping wins over any lock set earlier: the corner is neither drawn nor hit.
    if (!used) {
      look.icon[k] = kIconUnused;
      look.skip[k] = 1;
    }
  }
}

}  // namespace

const std::array<int, 24>& AllFlagIcons() {
  // Built once; holds the manual, automatic and unused ids followed by the two lens wizard lists.
  static const std::array<int, 24> icons = {361, 362, 363, 364, 365, 366, 367, 368, 341, 135, 136, 137,
                                            138, 152, 153, 154, 185, 190, 180, 181, 177, 178, 179, 188};
  return icons;
}

FlagLook FlagLookOf(const CProject& project, const CImage& image) {
  FlagLook look;
  // Slots the type leaves alone keep the unused icon but are not skipped, and locks start at zero.
  look.icon.fill(kIconUnused);
  const int number = image.m_number;
  switch (project.m_type) {
    case kTypeImageStitching:
      for (int k = 0; k < 4; ++k) look.icon[k] = Automatic(project) ? kAutoIcons[k] : kManualIcons[k];
      if (Automatic(project)) look.lock = {1, 1, 1, 1};
      MarkUnusedCorners(project, number, look);
      break;
    case kTypePhotoStitching:
      PhotoLook(project, look);
      MarkUnusedCorners(project, number, look);
      break;
    case kTypeLensWizard2:
      for (size_t k = 0; k < kLensWizard2Icons.size(); ++k) look.icon[k] = kLensWizard2Icons[k];
      break;
    case kTypeLensWizard3:
      for (size_t k = 0; k < kLensWizard3Icons.size(); ++k) look.icon[k] = kLensWizard3Icons[k];
      // Image 1 skips flags 0 to 3 and image 3 skips flags 4 to 7, so only image 2 shows all
      // eight.
      if (number == 1 || number == 3) {
        const int first = number == 1 ? 0 : 4;
        for (int k = first; k < first + 4; ++k) {
          look.icon[k] = kIconUnused;
          look.skip[k] = 1;
        }
      }
      break;
    // Cropping uses flags 0, 1 and 3; slot 2 keeps the unused icon and is skipped.
    case kTypeCropping:
      look.icon[0] = kIconManual0;
      look.icon[1] = kIconManual1;
      look.icon[3] = kIconManual3;
      look.skip[2] = 1;
      break;
    case kType360Wrapping:
      // 360 Wrapping hides flags 0 to 3 and shows flags 4 and 5 with the same icon.
      for (int k = 0; k < 4; ++k) look.skip[k] = 1;
      look.icon[4] = look.icon[5] = kIconManual1;
      break;
    default: break;
  }
  return look;
}

DefaultFlags DefaultFlagsOf(const CProject& project, int number, int left, int top, int width, int height) {
  // Integer inset of a tenth of the width and an eighth of the height. For example, left 0, top 0
  // and size 800 by 600 give L 80, R 720, T 75 and B 525.
  const int dx = width / 10;
  const int dy = height / 8;
  const int L = left + dx;
  const int R = left + width - dx;
  const int T = top + dy;
  const int B = top + height - dy;
  DefaultFlags d;
  auto put = [&](int k, double x, double y) { d.points[k] = {x, y}; };
  const bool column = project.m_arrangement == 1;
  switch (project.m_type) {
    case kTypeCropping:
    case kType360Wrapping:
      put(0, L, T);
      put(1, R, T);
      put(2, L, B);
      put(3, R, B);
      d.count = 4;
      if (project.m_type == kType360Wrapping) {
        // Flags 4 and 5 sit at mid height with integer division: (75 + 525) / 2 = 300.
        put(4, L, (T + B) / 2);
        put(5, R, (T + B) / 2);
        d.count = 6;
      }
      break;
    case kTypeImageStitching:
    case kTypePhotoStitching: {
      const FlagCornerLayout corners = DefaultFlagLayout(project.Layout(), number);
      for (int k = 0; k < 4; ++k) {
        const FlagCorner at = FlagCornerOf(corners, k);
        // Each corner goes to the inset edge it faces.
        put(k, at.right ? R : L, at.bottom ? B : T);
      }
      d.count = 4;
      break;
    }
    case kTypeLensWizard2:
      // Only images 1 and 2 get flags; any other image keeps count 0.
      if (number != 1 && number != 2) break;
      for (int k = 0; k < 7; ++k) {
        if (column)
          put(k, ((6 - k) * L + k * R) / 6, number == 1 ? B : T);
        else
          put(k, number == 1 ? R : L, ((6 - k) * T + k * B) / 6);
      }
      d.count = 7;
      break;
    case kTypeLensWizard3:
      // Images outside 1 to 3 get no flags.
      if (number < 1 || number > 3) break;
      for (int k = 0; k < 8; ++k) {
        // Two groups of four at thirds along opposite edges; image 2 has
        // them the other way round.
        const bool firstGroup = k < 4;
        const int j = firstGroup ? k : k - 4;
        // Images 1 and 3 put the first group on the top (or left) edge; image 2 puts it on the
        // opposite edge.
        const bool nearEdge = firstGroup == (number != 2);
        if (column)
          put(k, ((3 - j) * L + j * R) / 3, nearEdge ? T : B);
        else
          put(k, nearEdge ? L : R, ((3 - j) * T + j * B) / 3);
      }
      d.count = 8;
      break;
    default: break;
  }
  return d;
}

bool FlagPickAllowed(const CProject& project, int number, int index) {
  switch (project.m_type) {
    // In 360 Wrapping only flags 4 and up may be picked; flags 0, 1 and 3 follow from them.
    case kType360Wrapping: return index > 3;
    case kTypePhotoStitching:
      if (number != 1) return true;
      // On the first Photo Stitching image a column forbids flags 0 and 1, and a row forbids flags
      // 0 and 2.
      return project.m_arrangement == 1 ? index != 0 && index != 1 : index != 0 && index != 2;
    case kTypeLensWizard3:
      if (number == 1) return index > 3;
      // Image 3 forbids flags 4 to 7, matching the flags its look skips.
      if (number == 3) return index < 4 || index > 7;
      return true;
    default: return true;
  }
}

// NaN and both infinities become 0.
double FlagCoordinate(double v) { return std::isfinite(v) ? v : 0.0; }

int SaturatedPixel(double v) {
  if (std::isnan(v)) return 0;
  // Out-of-range values stop at the int limits; others truncate toward zero, so -2.7 gives -2.
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// floor(v + 0.5): 2.5 gives 3 and -2.5 gives -2.
int RoundedPixel(double v) { return SaturatedPixel(std::floor(v + 0.5)); }

int HitTestFlags(const CDPointValue* flags, const int* skip, int count, double zoom, int x, int y, bool fromLast) {
  // A negative count runs no loop and gives -1.
  if (count > kMaxFlags) count = kMaxFlags;
  auto hit = [&](int i) {
    if (skip[i]) return false;
    const double fx = flags[i].x * zoom;
    const double fy = flags[i].y * zoom;
    // With zoom 2, a flag at x 100 has fx 200 and is hit for x from 177 to 209.
    return SaturatedPixel(fx - 23) <= x && x <= SaturatedPixel(fx + 9) && SaturatedPixel(fy - 23) <= y &&
           y <= SaturatedPixel(fy + 9);
  };
  if (fromLast) {
    for (int i = count - 1; i >= 0; --i)
      if (hit(i)) return i;
  } else {
    for (int i = 0; i < count; ++i)
      if (hit(i)) return i;
  }
  return -1;
}

int FlagSearchSize(double zoom) {
  // Thresholds run from high zoom to low: zoom 1 gives 10, 0.5 gives 14, 0.2 gives 30, and
  // anything at or below 0.14 gives 50.
  if (zoom > 0.74) return 10;
  if (zoom > 0.49) return 14;
  if (zoom > 0.24) return 24;
  if (zoom > 0.19) return 30;
  if (zoom > 0.14) return 35;
  return 50;
}

void WrapFrame::Build(const CDPointValue* flags) {
  const double dx = flags[5].x - flags[4].x;
  const double dy = flags[5].y - flags[4].y;
  const double h = std::sqrt(dx * dx + dy * dy);
  // With flag 4 at (0, 0) and flag 5 at (3, 4), h is 5, so c is 0.6 and s is 0.8; a zero or
  // non-finite h keeps the previous rotation.
  if (h > 0.0 && std::isfinite(h)) {
    c = dx / h;
    s = dy / h;
  }
  f0 = ToFrame(flags[0]);
  f1 = ToFrame(flags[1]);
  f3 = ToFrame(flags[3]);
  f4 = ToFrame(flags[4]);
  f5 = ToFrame(flags[5]);
  topGap = f4.y - f0.y;
  bottomGap = f3.y - f5.y;
}

int WrapFrame::GuideAt(CDPointValue p, double zoom) const {
  const CDPointValue q = ToFrame(p);
  // The tolerance is in image pixels: 2 at zoom 1, 1 at zoom 2 and above, wider when zoomed out.
  const double t = 2.0 / std::min(zoom, 2.0);
  // Only between flags 4 and 5 along u; the top line is tested first, so it wins when both lines
  // are within reach.
  if (!(f4.x <= q.x && q.x <= f5.x)) return 0;
  if (std::fabs(q.y - f0.y) <= t) return 2;
  if (std::fabs(q.y - f3.y) <= t) return 1;
  return 0;
}

void WrapFrame::DeriveFlags(CDPointValue* flags) const {
  // Flags 0 and 1 lie topGap above flags 4 and 5 in v, and flag 3 lies bottomGap below flag 5;
  // flag 2 is left as it is.
  flags[0] = FromFrame({f4.x, f4.y - topGap});
  flags[1] = FromFrame({f5.x, f5.y - topGap});
  flags[3] = FromFrame({f5.x, f5.y + bottomGap});
}

CropOutline CropOutlineOf(CDPointValue f0, CDPointValue f1, CDPointValue f3) {
  const FlagRectangle r = BuildFlagRectangle(f0, f1, f3);
  CropOutline o;
  // Around the rectangle: flag 0, along the top side, down, back.
  o.corners[0] = r.corners.p[0];
  o.corners[1] = r.corners.p[1];
  // Taking p[3] before p[2] makes each entry and the next, and the last with the first, a side;
  // Paint and RepaintAround join corner i to corner (i + 1) % 4.
  o.corners[2] = r.corners.p[3];
  o.corners[3] = r.corners.p[2];
  o.width = r.width;
  o.height = r.height;
  return o;
}

}  // namespace rovane
