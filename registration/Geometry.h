// Plane geometry under placement, rendering and flag derivation: a point of
// two doubles, the outline of a placed image as four corners, an affine map,
// and the point, edge, containment and intersection operations on them.
// Coordinates are image or canvas pixels (x, y); "top" and "upper" mean the
// smaller y, "left" the smaller x. Nothing here allocates or keeps state
// between calls.
#pragma once

#include <cmath>

#include "core/ProjectTypes.h"

namespace rovane {

// Mapped coordinates are kept to a thousandth of a pixel, rounded half up
// (also for negatives: -0.0005 becomes 0, -0.0015 becomes -0.001), so that a
// placement is the same on every machine.
inline double RoundToThousandth(double v) { return std::floor(v * 1000.0 + 0.5) * 0.001; }

struct CDPoint {
  double x = 0.0;
  double y = 0.0;

  constexpr CDPoint() = default;
  constexpr CDPoint(double px, double py) : x(px), y(py) {}
  // The project stores flag points as plain pairs; the two convert freely.
  constexpr CDPoint(const CDPointValue& v) : x(v.x), y(v.y) {}            // NOLINT(google-explicit-constructor)
  constexpr operator CDPointValue() const { return CDPointValue{x, y}; }  // NOLINT(google-explicit-constructor)

  constexpr CDPoint operator+(const CDPoint& o) const { return {x + o.x, y + o.y}; }
  constexpr CDPoint operator-(const CDPoint& o) const { return {x - o.x, y - o.y}; }
  constexpr CDPoint operator*(double f) const { return {x * f, y * f}; }
  constexpr CDPoint operator/(double d) const { return {x / d, y / d}; }
  constexpr CDPoint operator/(int d) const { return {x / d, y / d}; }
  constexpr CDPoint& operator+=(const CDPoint& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  constexpr bool operator==(const CDPoint& o) const { return x == o.x && y == o.y; }
  constexpr double SquaredLength() const { return x * x + y * y; }
};

inline double Distance(const CDPoint& a, const CDPoint& b) { return std::sqrt((b - a).SquaredLength()); }

// x' = a x + b y + c, y' = d x + e y + f.
struct AffineMap {
  double a = 1.0, b = 0.0, c = 0.0;
  double d = 0.0, e = 1.0, f = 0.0;

  static constexpr AffineMap Identity() { return AffineMap{}; }
  // The exact image of p (no rounding).
  CDPoint Apply(const CDPoint& p) const { return {a * p.x + b * p.y + c, d * p.x + e * p.y + f}; }
  // The image of p with each coordinate rounded to a thousandth: the form in
  // which every fitted corner, matched corner and mapped flag is kept.
  CDPoint MapRounded(const CDPoint& p) const {
    return {RoundToThousandth(a * p.x + b * p.y + c), RoundToThousandth(d * p.x + e * p.y + f)};
  }
  bool operator==(const AffineMap&) const = default;
};

// Computes the inverse of `forward` into `inverse`; returns 0 and leaves
// `inverse` untouched when a e - b d is exactly 0, else 1.
int InvertAffineMap(const AffineMap& forward, AffineMap& inverse);

// The outline of a placed image. For an unmoved W x H image corner 0 is
// (0,0), 1 (W,0), 2 (0,H), 3 (W,H); going round the outline the corners
// follow in the order 0, 2, 3, 1. Nothing forces it to be convex or upright.
class CQuad {
 public:
  CDPoint p[4];

  constexpr CQuad() = default;
  constexpr CQuad(CDPoint c0, CDPoint c1, CDPoint c2, CDPoint c3) : p{c0, c1, c2, c3} {}
  // The outline of an unmoved image of the given size.
  static constexpr CQuad FromSize(double width, double height) {
    return CQuad({0, 0}, {width, 0}, {0, height}, {width, height});
  }
  bool operator==(const CQuad& o) const { return p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2] && p[3] == o.p[3]; }

  void Clear();
  double TopEdgeLength() const;
  // sqrt((c2 - c0) . (c3 - c1)): the height of an upright rectangle.
  double SideLength() const;
  double MinY() const;
  double MaxY() const;
  // The larger x of the two right-hand corners.
  double MaxX() const;
  CDPoint Centre() const;
  void Offset(const CDPoint& v);

  // Positions for flags derived on an edge of the outline.
  CDPoint EdgePointTop() const;
  CDPoint EdgePointBottom() const;
  CDPoint EdgePointLeft() const;
  CDPoint EdgePointRight() const;

  // Renames the corners so that 0 and 2 are the two leftmost, and of each
  // pair the upper one is 0 (or 1).
  void SortCorners();
  // 1 when q lies in the outline (edges included for an outline ordered like
  // an unmoved image), else 0.
  int Contains(const CDPoint& q) const;
  // Projections of q - corner 0 on the directions of the top edge and the left
  // side; (0, 0) when either edge has length 0.
  CDPoint LocalCoordinates(const CDPoint& q) const;
  CDPoint FromLocalCoordinates(double u, double v) const;
  // The upright rectangle between the second smallest and second largest x
  // and y of the four corners.
  void InnerRectangle(CQuad& out) const;
};

// A quadrilateral standing for the overlap of q and r; returns 1, or 0 (result
// untouched) when the overlap has fewer than three points.
int QuadIntersection(CQuad& result, const CQuad& q, const CQuad& r);

// The object on which the line and segment operations are called. It keeps
// the last slope or denominator worked out as scratch, which no caller reads.
class CQuadClipContext {
 public:
  CQuadClipContext() = default;
  virtual ~CQuadClipContext();

  // The foot of the perpendicular from p on the line through a and b (not
  // limited to the segment).
  CDPoint ProjectOntoSegment(const CDPoint& a, const CDPoint& b, const CDPoint& p);
  // Where the line through c perpendicular to ab meets the line through d and
  // e. Records success, or the unknown-cause failure when a equals b or the
  // two lines are parallel; returns the status value.
  int LineIntersection(const CDPoint& a, const CDPoint& b, const CDPoint& c, const CDPoint& d, const CDPoint& e,
                       CDPoint& out);
  // The crossing of the segments a1-a2 and b1-b2, accepted within both
  // segments' ranges widened by 0.0001: 1 and `out` set, or 0. Records
  // success or the unknown-cause failure like LineIntersection.
  int SegmentIntersection(const CDPoint& a1, const CDPoint& a2, const CDPoint& b1, const CDPoint& b2, CDPoint& out);

 private:
  double m_scratch = 0.0;
};

}  // namespace rovane
