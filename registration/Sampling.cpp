#include "registration/Sampling.h"

#include <algorithm>
#include <cmath>

#include "core/ErrorStatus.h"
#include "core/OptionTable.h"

namespace rovane {

namespace {

// trunc(v) as an int; false when v is not a number or lies beyond int's range
// (such a position lies outside every image).
bool TruncToInt(double v, int& out) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return false;
  out = static_cast<int>(v);
  return true;
}

// round(v) = trunc(v + 0.5), limited to int's range.
int RoundClamped(double v) {
  const double r = v + 0.5;
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int>(r);
}

struct Rect {
  double x0, x1, y0, y1;  // fractions of the width and the height
};

}  // namespace

int ClampedResolution(int resolution) { return ClampToOption(Option::kResolution, resolution); }

int OverlapSampleCount(int resolution) { return ClampedResolution(resolution) * 150 + 270; }

COverlapSampler::~COverlapSampler() = default;

template <typename Store>
int COverlapSampler::Grid(const CRasterImage& image, CDPoint a, CDPoint b, int room, bool skipNoData, Store store) {
  if (room <= 0 || !image.IsLoaded()) return 0;
  const int width = image.Width(), height = image.Height();
  const int noData = NoDataValue(image);
  const double w = std::abs(b.x - a.x);
  const double area = w * std::abs(b.y - a.y);
  const double step = std::max(area / room, 1.0);
  int stored = 0;
  for (long long k = 0; stored < room; ++k) {
    const double t = static_cast<double>(k) * step;
    if (!(t < area)) break;
    int row = 0, column = 0;
    if (!TruncToInt(t / w + a.y, row)) continue;
    if (!TruncToInt(w * (t / w - (row - a.y)) + a.x, column)) continue;
    if (column < 0 || row < 0 || column >= width || row >= height) continue;
    const int value = PixelValueFromBottom(image, column, row);
    if (skipNoData && value == noData) continue;
    store(stored, value, column, row);
    ++stored;
  }
  return stored;
}

int COverlapSampler::SampleGrid(const CRasterImage& image, CDPoint a, CDPoint b, int* values, int* xs, int* ys,
                                int room) const {
  return Grid(image, a, b, room, true, [&](int i, int value, int column, int row) {
    values[i] = value;
    xs[i] = column;
    ys[i] = row;
  });
}

int COverlapSampler::SampleGridPoints(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records,
                                      int room) const {
  return Grid(image, a, b, room, true, [&](int i, int value, int column, int row) {
    records[i].value = value;
    records[i].x = column;
    records[i].y = row;
  });
}

int COverlapSampler::SampleGridPointsAll(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records,
                                         int room) const {
  return Grid(image, a, b, room, false, [&](int i, int value, int column, int row) {
    records[i].value = value;
    records[i].x = column;
    records[i].y = row;
  });
}

CPointPicker::~CPointPicker() = default;

int CPointPicker::Pick(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records, int room, bool masked) {
  if (room <= 0) return 0;
  for (int i = 0; i < room; ++i) records[i].score = -1;
  if (!image.IsLoaded()) return 0;
  const int width = image.Width(), height = image.Height();
  const int noData = NoDataValue(image);
  const int xs = std::max(1, RoundClamped(a.x)), xe = std::min(width - 1, RoundClamped(b.x));
  const int ys = std::max(1, RoundClamped(a.y)), ye = std::min(height - 1, RoundClamped(b.y));
  long long count = 0;
  // The records stay in ascending order of score, the best last. A candidate
  // beats record 0 or is dropped; among equal scores the earlier stays above.
  auto offer = [&](int score, int value, int x, int y) {
    if (score <= records[0].score) return;
    int k = room - 1;
    while (records[k].score >= score) --k;
    std::copy(records + 1, records + k + 1, records);
    records[k].value = value;
    records[k].score = score;
    records[k].x = x;
    records[k].y = y;
    ++count;
  };
  for (long long y = ys; y < ye; y += 3) {
    for (long long x = xs; x < xe; x += 3) {
      const int cx = static_cast<int>(x), cy = static_cast<int>(y);
      int v[3][3];  // v[dy + 1][dx + 1]
      int mx = -1, mn = 1 << 30, sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int value = PixelValueFromBottom(image, cx + dx, cy + dy);
          v[dy + 1][dx + 1] = value;
          mx = std::max(mx, value);
          mn = std::min(mn, value);
          sum += value;
        }
      }
      if (masked && mx == noData) break;
      const int mean = sum / 9;
      const int score = std::max((mx - mean) * (mx - mean), (mn - mean) * (mn - mean));
      offer(score, v[1][1], cx, cy);
      offer(score, v[0][0], cx - 1, cy - 1);
      offer(score, v[2][0], cx - 1, cy + 1);
      offer(score, v[0][2], cx + 1, cy - 1);
      offer(score, v[2][2], cx + 1, cy + 1);
    }
  }
  const int kept = static_cast<int>(std::min<long long>(count, room));
  if (kept < room) std::copy(records + (room - kept), records + room, records);
  for (int i = kept; i < room; ++i) records[i].score = -1;
  return kept;
}

int CPointPicker::PickContrastPoints(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records,
                                     int room) const {
  return Pick(image, a, b, records, room, false);
}

int CPointPicker::PickContrastPointsMasked(const CRasterImage& image, CDPoint a, CDPoint b, SamplePoint* records,
                                           int room) const {
  return Pick(image, a, b, records, room, true);
}

namespace {

// The sampler and picker a layout uses: an Image Stitching project continuing
// a previous project holds white areas without data that must not be sampled.
struct LayoutSamplers {
  const CRasterImage& image;
  bool skipNoData;
  COverlapSampler sampler;
  CPointPicker picker;

  int Grid(const Rect& r, SamplePoint* out, int room) const {
    const double w = image.Width(), h = image.Height();
    const CDPoint a{r.x0 * w, r.y0 * h}, b{r.x1 * w, r.y1 * h};
    return skipNoData ? sampler.SampleGridPoints(image, a, b, out, room)
                      : sampler.SampleGridPointsAll(image, a, b, out, room);
  }
  int Pick(const Rect& r, SamplePoint* out, int room) const {
    const double w = image.Width(), h = image.Height();
    return PickAt({r.x0 * w, r.y0 * h}, {r.x1 * w, r.y1 * h}, out, room);
  }
  int GridAt(CDPoint a, CDPoint b, SamplePoint* out, int room) const {
    return skipNoData ? sampler.SampleGridPoints(image, a, b, out, room)
                      : sampler.SampleGridPointsAll(image, a, b, out, room);
  }
  int PickAt(CDPoint a, CDPoint b, SamplePoint* out, int room) const {
    return skipNoData ? picker.PickContrastPointsMasked(image, a, b, out, room)
                      : picker.PickContrastPoints(image, a, b, out, room);
  }
};

// Splits `total` over `parts` rectangles: each gets total / parts, the one at
// `restIndex` the rest.
int Share(int total, int parts, int index, int restIndex) {
  const int each = total / parts;
  return index == restIndex ? total - (parts - 1) * each : each;
}

int FinishLayout(int room, int stored, int& count, int failureCode) {
  count = stored;
  if (0.33 * room > stored) return g_errorStatus.Fail(failureCode);
  return g_errorStatus.Succeed();
}

}  // namespace

int LayoutOverlapSamples(const CRasterImage& image, OverlapSide side, bool masked, SamplePoint* samples, int& count) {
  const int room = std::max(count, 0);
  const int pickHalf = static_cast<int>(room * 0.5);
  const int gridHalf = room - pickHalf;

  enum class Layout { kLeft, kAbove, kMixed } layout = Layout::kMixed;
  if (side == OverlapSide::kLeft) {
    layout = Layout::kLeft;
  } else if (side == OverlapSide::kAbove) {
    layout = Layout::kAbove;
  }
  static constexpr Rect kLeft[6] = {{0.02, 0.12, 0.15, 0.50}, {0.02, 0.12, 0.50, 0.85}, {0.12, 0.22, 0.10, 0.50},
                                    {0.12, 0.22, 0.50, 0.90}, {0.22, 0.45, 0.10, 0.50}, {0.22, 0.45, 0.50, 0.90}};
  static constexpr Rect kAbove[6] = {{0.15, 0.50, 0.88, 0.98}, {0.50, 0.85, 0.88, 0.98}, {0.10, 0.50, 0.78, 0.88},
                                     {0.50, 0.90, 0.78, 0.88}, {0.10, 0.50, 0.55, 0.78}, {0.50, 0.90, 0.55, 0.78}};
  static constexpr Rect kMixed[6] = {{0.02, 0.12, 0.10, 0.50}, {0.02, 0.12, 0.50, 0.90}, {0.12, 0.22, 0.10, 0.50},
                                     {0.12, 0.22, 0.50, 0.90}, {0.10, 0.50, 0.88, 0.98}, {0.50, 0.90, 0.88, 0.98}};
  const Rect* rects = layout == Layout::kLeft ? kLeft : layout == Layout::kAbove ? kAbove : kMixed;

  const LayoutSamplers s{image, masked, {}, {}};
  int stored = 0;
  if (layout == Layout::kMixed) {
    for (int i = 0; i < 6; ++i) {
      stored += s.Grid(rects[i], samples + stored, Share(gridHalf, 6, i, 5));
      stored += s.Pick(rects[i], samples + stored, Share(pickHalf, 6, i, 5));
    }
  } else {
    for (int i = 0; i < 6; ++i) stored += s.Grid(rects[i], samples + stored, Share(gridHalf, 6, i, 5));
    for (int i = 0; i < 6; ++i) stored += s.Pick(rects[i], samples + stored, Share(pickHalf, 6, i, 5));
  }
  return FinishLayout(room, stored, count, kStatusCannotPlace);
}

int LayoutOverlapSamplesFullSize(const CRasterImage& image, int imageNumber, int index, SamplePoint* samples,
                                 int& count, const CQuad* workingQuads, int quadCount, double scale, OverlapSide side,
                                 bool masked) {
  const int room = std::max(count, 0);
  if (index < 0 || index >= quadCount || !workingQuads || !(scale > 0.0)) {
    count = 0;
    return g_errorStatus.FailUnknown(static_cast<uint32_t>(imageNumber));
  }
  CQuad quad = workingQuads[index];
  for (CDPoint& c : quad.p) c = c / scale;
  const double T = quad.TopEdgeLength();
  const double S = quad.SideLength();

  const bool left = side == OverlapSide::kLeft || side == OverlapSide::kBoth;
  CDPoint a, b;
  if (left) {
    a = {0.01 * T, std::max(0.5 * S - 100.0, 0.33 * S)};
    b = {std::min(0.01 * T + 200.0, 0.11 * T), std::min(0.5 * S + 100.0, 0.66 * S)};
  } else {
    a = {std::max(0.5 * T - 100.0, 0.33 * T), std::max(0.99 * S - 200.0, 0.89 * S)};
    b = {std::min(0.5 * T + 100.0, 0.66 * T), 0.99 * S};
  }
  const int pickShare = static_cast<int>(room * 0.5);
  const int gridShare = room - pickShare;
  const LayoutSamplers s{image, masked, {}, {}};
  int stored = s.GridAt(a, b, samples, gridShare);
  stored += s.PickAt(a, b, samples + stored, pickShare);
  return FinishLayout(room, stored, count, kStatusCannotPlace);
}

int LayoutLensSearchSamples(const CRasterImage& image, OverlapSide side, SamplePoint* samples, int& count) {
  const int room = std::max(count, 0);
  const int pickShare = static_cast<int>(room * 0.6667);
  const int gridShare = room - pickShare;
  static constexpr Rect kRowGrid[3] = {{0.02, 0.12, 0.15, 0.85}, {0.12, 0.22, 0.02, 0.98}, {0.22, 0.45, 0.02, 0.98}};
  static constexpr Rect kRowPick[9] = {{0.02, 0.12, 0.10, 0.36}, {0.02, 0.12, 0.36, 0.63}, {0.02, 0.12, 0.63, 0.90},
                                       {0.12, 0.22, 0.02, 0.34}, {0.12, 0.22, 0.34, 0.66}, {0.12, 0.22, 0.66, 0.98},
                                       {0.22, 0.45, 0.02, 0.34}, {0.22, 0.45, 0.34, 0.66}, {0.22, 0.45, 0.66, 0.98}};
  // Any other arrangement: the same along the top edge.
  static constexpr Rect kColumnGrid[3] = {{0.15, 0.85, 0.88, 0.98}, {0.02, 0.98, 0.78, 0.88}, {0.02, 0.98, 0.55, 0.78}};
  static constexpr Rect kColumnPick[9] = {{0.10, 0.36, 0.88, 0.98}, {0.36, 0.63, 0.88, 0.98}, {0.63, 0.90, 0.88, 0.98},
                                          {0.02, 0.34, 0.78, 0.88}, {0.34, 0.66, 0.78, 0.88}, {0.66, 0.98, 0.78, 0.88},
                                          {0.02, 0.34, 0.55, 0.78}, {0.34, 0.66, 0.55, 0.78}, {0.66, 0.98, 0.55, 0.78}};
  const bool row = side == OverlapSide::kLeft;
  const LayoutSamplers s{image, false, {}, {}};
  int stored = 0;
  for (int i = 0; i < 3; ++i) {
    const Rect& r = row ? kRowGrid[i] : kColumnGrid[i];
    stored += s.Grid(r, samples + stored, Share(gridShare, 3, i, 0));
  }
  for (int i = 0; i < 9; ++i) {
    const Rect& r = row ? kRowPick[i] : kColumnPick[i];
    stored += s.Pick(r, samples + stored, Share(pickShare, 9, i, 0));
  }
  return FinishLayout(room, stored, count, kStatusNoFineTuning);
}

void ReplaceNoDataValues(SamplePoint* samples, int count, bool grey) {
  const int noData = grey ? 255 : 765;
  for (int i = 0; i < count; ++i) {
    if (samples[i].value == noData) samples[i].value = noData - 1;
  }
}

CFlagSearchContext::~CFlagSearchContext() = default;

namespace {

constexpr int kFlagPattern[CFlagSearchContext::kPatternSize][2] = {
    {0, 0},   {1, 0},   {3, 0},   {5, 0},   {0, 1},   {1, 1},   {2, 1},   {4, 1},   {1, 2},   {3, 2},   {5, 2},
    {0, 3},   {2, 3},   {4, 3},   {1, 4},   {3, 4},   {0, 5},   {2, 5},   {-1, 0},  {-3, 0},  {-5, 0},  {-1, 1},
    {-2, 1},  {-4, 1},  {-1, 2},  {-3, 2},  {-5, 2},  {-2, 3},  {-4, 3},  {-1, 4},  {-3, 4},  {-2, 5},  {0, -1},
    {1, -1},  {2, -1},  {4, -1},  {1, -2},  {3, -2},  {5, -2},  {0, -3},  {2, -3},  {4, -3},  {1, -4},  {3, -4},
    {0, -5},  {2, -5},  {-1, -1}, {-2, -1}, {-4, -1}, {-1, -2}, {-3, -2}, {-5, -2}, {-2, -3}, {-4, -3}, {-1, -4},
    {-3, -4}, {-2, -5}, {6, 1},   {6, 3},   {5, 4},   {4, 5},   {1, 6},   {3, 6},   {-6, 1},  {-6, 3},  {-5, 4},
    {-4, 5},  {-1, 6},  {-3, 6},  {6, -1},  {6, -3},  {5, -4},  {4, -5},  {1, -6},  {3, -6},  {-6, -1}, {-6, -3},
    {-5, -4}, {-4, -5}, {-1, -6}, {-3, -6},
};

}  // namespace

int CFlagSearchContext::FlagPatternSamples(const CRasterImage& image, CDPoint centre, SamplePoint* records, int room,
                                           int& count) const {
  if (room < kPatternSize) return 0;
  int n = 0;
  if (image.IsLoaded()) {
    const double width = image.Width(), height = image.Height();
    for (const auto& offset : kFlagPattern) {
      const double X = centre.x + offset[0];
      const double Y = centre.y + offset[1];
      if (!(X >= 0.0 && X < width && Y >= 0.0 && Y < height)) continue;
      const int column = static_cast<int>(X), row = static_cast<int>(Y);
      records[n].value = PixelValueFromBottom(image, column, row);
      records[n].x = column;
      records[n].y = row;
      ++n;
    }
  }
  UnlockBitmapMemory(image);
  count = n;
  return 1;
}

int SampleBitmapPixel(const CRasterImage& image, CDPoint point) {
  int x = 0, y = 0;
  if (!image.IsLoaded() || !(point.x >= 0.0 && point.y >= 0.0) || !TruncToInt(point.x, x) || !TruncToInt(point.y, y) ||
      x >= image.Width() || y >= image.Height()) {
    return 0xFFFFFF;
  }
  const uint8_t* p = image.PixelFromBottom(x, y);
  if (image.IsGrey()) return p[0] * 65536 + p[0] * 256 + p[0];
  return p[0] * 65536 + p[1] * 256 + p[2];
}

}  // namespace rovane
