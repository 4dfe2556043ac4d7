#include "engine/LensSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ErrorStatus.h"
#include "engine/StitchingRun.h"
#include "registration/BicubicSample.h"
#include "registration/ImageMatcher.h"
#include "registration/LensModel.h"
#include "registration/LinearSolver.h"
#include "registration/Sampling.h"

namespace rovane {

namespace {

constexpr int kNoValue = 1000;
// Room for sample points in each form of the evaluator.
constexpr int kFineTuningSampleRoom = 520;
constexpr int kWizardSamples = 600;
// The share of the start lens's unexplained overlap (one minus its score)
// below which another lens counts as better in the final stage.
constexpr double kClearlyBetter = 0.95;
// The longer side above which the final stage reads reduced copies.
constexpr double kFinalStageSide = 1024.0;

// The side to which photos are shrunk for the search, and the sample count,
// at a resolution setting (1 to 5; a project file may hold any value).
double WorkingSide(int resolution) {
  const double r = ClampedResolution(resolution);
  return 15.0 * r * r + 315.0;
}

double LowestFocal(int fisheye, double fisheyeLimit) { return fisheye ? fisheyeLimit : 13.5; }

// The grid around a lens: focal lengths from `below` to `above` steps of
// focal / `parts` either side (not under the lowest focal length the lens
// type allows), tilts within `tiltReach` degrees either side in steps of
// `tiltStep` (not beyond 75 degrees). The upper ends take a hair more so
// that the last step is visited.
LensSearchRanges RangesAround(double focal, double tilt, double parts, double below, double above, double lowestFocal,
                              double tiltReach, double tiltStep) {
  LensSearchRanges r;
  const double g = focal / parts;
  r.focalLow = std::max(focal - below * g, lowestFocal);
  r.focalHigh = focal + above * g + 1e-6;
  r.focalStep = g;
  r.tiltLow = std::max(tilt - tiltReach, -75.0);
  r.tiltHigh = std::min(tilt + tiltReach, 75.0) + 1e-6;
  r.tiltStep = tiltStep;
  return r;
}

// Where the second photo's reprojection lies on the first's at the lens the
// search starts from.
struct FirstEstimate {
  CDPoint centre;    // of the second reprojection's quadrilateral
  double angle = 0;  // of its top edge
  double step = 0;   // rotation step: two pixels at the end of the top edge
  int width = 0;     // the first reprojection's size
  int height = 0;
};

struct LensValues {
  LensParameters lens;  // focal length and tilt are the search's
  int portrait;
};

LensValues WorkingCopyLens() {
  const CProject& p = g_runProject;
  return {p.Lens(), p.m_arrangement == 1};
}

// One evaluator run: both forms share everything but the sample count and
// the first estimate.
class LensSearchEvaluator {
 public:
  LensSearchEvaluator(CProjectRun& run, CRasterImage& photo1, CRasterImage& photo2, int sampleCount)
      : m_run(run), m_photo1(photo1), m_photo2(photo2), m_lens(WorkingCopyLens()), m_room(sampleCount) {}

  // Lays out the sample points on the second photo; fails with status 31
  // when too few fall on it.
  int LayOutSamples() {
    m_original.assign(static_cast<size_t>(m_room), SamplePoint{});
    m_count = m_room;
    if (LayoutLensSearchSamples(m_photo2, g_runProject.m_arrangement == 0 ? OverlapSide::kLeft : OverlapSide::kAbove,
                                m_original.data(), m_count) != g_errorStatus.SuccessValue())
      return g_errorStatus.FailureValue();
    m_samples = m_original;
    return g_errorStatus.SuccessValue();
  }

  // The fine-tuning form: the second reprojection matched automatically.
  int EstimateByMatching() {
    CRasterImage a, b;
    if (Reproject(m_photo1, a, g_runProject.m_focalLength, g_runProject.m_tilt, 0, nullptr, false) != 1 ||
        Reproject(m_photo2, b, g_runProject.m_focalLength, g_runProject.m_tilt, 1, nullptr, true) != 1) {
      return g_errorStatus.FailAtImage(0);
    }
    CQuad quads[2];
    quads[0] = CQuad::FromSize(a.Width(), a.Height());
    if (MatchWithNeighbourForLensSearch(a, b, 1, quads, m_samples.data(), m_count) != g_errorStatus.SuccessValue())
      return g_errorStatus.FailAtImage(0);
    Remember(quads[1], a, b);
    return g_errorStatus.SuccessValue();
  }

  // The Lens Wizard form: the second reprojection placed by the flag pair the
  // user put on both photos (flag 0, or flag 4 with three photos), carried
  // through both reprojections.
  int EstimateFromFlags() {
    const int k = g_runProject.m_type == kTypeLensWizard3 ? 4 : 0;
    const CImage* record1 = g_runProject.GetImage(0);
    const CImage* record2 = g_runProject.GetImage(1);
    if (!record1 || !record2) return g_errorStatus.FailAtImage(0);
    CDPoint flag1 = record1->GetFlagA(k), flag2 = record2->GetFlagA(k);
    CRasterImage a, b;
    if (Reproject(m_photo1, a, g_runProject.m_focalLength, g_runProject.m_tilt, 0, &flag1, false, true) != 1 ||
        Reproject(m_photo2, b, g_runProject.m_focalLength, g_runProject.m_tilt, 1, &flag2, true, true) != 1) {
      return g_errorStatus.FailAtImage(0);
    }
    // One pair: a shift that puts the second photo's flag on the first's.
    const CDPoint targets[2] = {flag1, flag1 + CDPoint(0, 100)};
    const CDPoint sources[2] = {flag2, flag2 + CDPoint(0, 100)};
    CQuad quad;
    if (FitQuadFromPointPairs(b.Width(), b.Height(), targets, sources, 1, static_cast<int>(record2->m_number), quad,
                              nullptr, 0) != g_errorStatus.SuccessValue()) {
      return g_errorStatus.FailAtImage(0);
    }
    Remember(quad, a, b);
    return g_errorStatus.SuccessValue();
  }

  // The grid: every focal length and tilt of `ranges`, scored at the offsets
  // around the first estimate. The best candidate with more than a third of
  // the samples overlapping wins; none fails with the unknown cause.
  int Search(const LensSearchRanges& r, double& bestFocal, double& bestTilt, double& bestScore) {
    double best = -1.0;
    std::vector<int> a(static_cast<size_t>(m_count)), b(static_cast<size_t>(m_count));
    for (double focal = r.focalLow; focal < r.focalHigh; focal += r.focalStep) {
      for (double tilt = r.tiltLow; tilt < r.tiltHigh; tilt += r.tiltStep) {
        if (r.pass != 0) {
          const double done = (focal - r.focalLow) + r.focalStep * (tilt - r.tiltLow) / (r.tiltHigh - r.tiltLow);
          const double percent = 50.0 * (r.pass - 1) + 50.0 * done / (r.focalHigh - r.focalLow + r.focalStep);
          m_run.ReportProgress(static_cast<int>(std::trunc(percent)));
        }
        CRasterImage imageA, imageB;
        if (Reproject(m_photo1, imageA, focal, tilt, 0, nullptr, false) != 1 ||
            Reproject(m_photo2, imageB, focal, tilt, 1, nullptr, true) != 1) {
          return g_errorStatus.FailAtImage(0);
        }
        const double score = BestPlacement(imageA, imageB, r, a, b, best);
        if (score > best) {
          best = score;
          bestFocal = focal;
          bestTilt = tilt;
        }
      }
    }
    if (best == -1.0) return g_errorStatus.FailUnknown(0);
    bestScore = best;
    return g_errorStatus.Succeed();
  }

  // One scene point on both photos (y from the bottom, as they are stored):
  // the middle of the second reprojection and where the first estimate puts
  // it on the first. (-1, -1) twice when the lens cannot see it.
  void PairOfPoints(CDPoint pair[2]) const {
    LensParameters lens = m_lens.lens;
    lens.focalLength = g_runProject.m_focalLength;
    lens.tilt = g_runProject.m_tilt;
    CDPoint p1 = m_first.centre, p2(m_secondWidth / 2.0, m_secondHeight / 2.0);
    CLensModel model;
    const int success = g_errorStatus.SuccessValue();
    const bool found = model.LayoutCanvas(m_photo1.Width(), m_photo1.Height(), lens, &p1, 1, kSurfaceSphere,
                                          m_lens.portrait) == success &&
                       model.LayoutCanvas(m_photo2.Width(), m_photo2.Height(), lens, &p2, 1, kSurfaceSphere,
                                          m_lens.portrait) == success &&
                       p1.x >= 0 && p2.x >= 0;
    if (!found) g_errorStatus.Succeed();
    pair[0] = found ? p1 : CDPoint(-1, -1);
    pair[1] = found ? p2 : CDPoint(-1, -1);
  }

 private:
  // Reprojects `photo` onto the sphere at the given focal length and tilt
  // with the working copy's other lens values; the second photo carries the
  // sample points, restored to their places on the photo first.
  int Reproject(CRasterImage& photo, CRasterImage& out, double focal, double tilt, int stage, CDPoint* flag,
                bool withSamples, bool bicubic = false) {
    if (withSamples) std::copy(m_original.begin(), m_original.begin() + m_count, m_samples.begin());
    CLensModel model;
    LensParameters lens = m_lens.lens;
    lens.focalLength = focal;
    lens.tilt = tilt;
    return model.ProjectPhotoMode1(photo, out, lens, stage, flag, flag ? 1 : 0,
                                   withSamples ? m_samples.data() : nullptr, withSamples ? m_count : 0, bicubic ? 1 : 0,
                                   m_lens.portrait);
  }

  void Remember(const CQuad& quad, const CRasterImage& first, const CRasterImage& second) {
    m_secondWidth = second.Width();
    m_secondHeight = second.Height();
    m_first.width = first.Width();
    m_first.height = first.Height();
    m_first.centre = quad.Centre();
    m_first.angle = std::atan2(quad.p[1].y - quad.p[0].y, quad.p[1].x - quad.p[0].x);
    m_first.step = std::atan2(2.0, Distance(quad.p[0], quad.p[1]));
  }

  // The best score of the second reprojection B laid onto the first A at the
  // offsets and turns of `r` around the first estimate, scaled to A's size;
  // only placements with more than a third of the samples on A count, so
  // that the result is -1 when none does (or none beats `best`).
  double BestPlacement(const CRasterImage& imageA, const CRasterImage& imageB, const LensSearchRanges& r,
                       std::vector<int>& a, std::vector<int>& b, double best) const {
    const double widthA = imageA.Width(), heightA = imageA.Height();
    const double halfB_x = imageB.Width() / 2, halfB_y = imageB.Height() / 2;
    const double baseX = m_first.centre.x * widthA / m_first.width;
    const double baseY = m_first.centre.y * heightA / m_first.height;
    const int ex = static_cast<int>(r.offsetX), ey = static_cast<int>(r.offsetY);
    const double minUsed = 0.33 * m_room;
    const int noData = NoDataValue(imageA);
    double result = -1.0;
    for (int dx = -ex; dx <= ex; ++dx) {
      for (int dy = -ey; dy <= ey; ++dy) {
        for (double angle = m_first.angle - r.rotation; angle <= m_first.angle + r.rotation + 1e-12;
             angle += m_first.step) {
          const double c = std::cos(angle), s = std::sin(angle);
          const double cx = baseX + dx, cy = baseY + dy;
          int n = 0;
          for (int i = 0; i < m_count; ++i) {
            const SamplePoint& p = m_samples[static_cast<size_t>(i)];
            // Neither side's white (no data) is part of the picture.
            if (p.value == kNoValue || p.value == noData) continue;
            const double x = RoundToThousandth(c * (p.x - halfB_x) - s * (p.y - halfB_y) + cx);
            const double y = RoundToThousandth(s * (p.x - halfB_x) + c * (p.y - halfB_y) + cy);
            if (!(x > 0 && x < widthA && y > 0 && y < heightA)) continue;
            const int value = PixelValueFromBottom(imageA, static_cast<int>(x), static_cast<int>(y));
            if (value == noData) continue;
            a[static_cast<size_t>(n)] = value;
            b[static_cast<size_t>(n)] = p.value;
            ++n;
          }
          int used = n;
          const double score = CorrelationScore(a.data(), b.data(), used, kNoValue);
          if (score > std::max(best, result) && used > minUsed) result = score;
          if (r.rotation == 0.0) break;
        }
      }
    }
    return result;
  }

  CProjectRun& m_run;
  CRasterImage& m_photo1;
  CRasterImage& m_photo2;
  LensValues m_lens;
  int m_room;
  int m_count = 0;
  std::vector<SamplePoint> m_original;
  std::vector<SamplePoint> m_samples;
  FirstEstimate m_first;
  int m_secondWidth = 0, m_secondHeight = 0;
};

// ------------------------------------------------------------ final stage
//
// The grid search scores whole-pixel placements of nearest-pixel samples on
// photos about 330 pixels wide: a lens 8 % off misplaces the overlap by less
// than a pixel there, so the grid cannot tell it from the right one. The
// final stage scores a lens over the whole overlap instead: points of the
// second photo (at their pixel centres, no resampling) go onto the sphere,
// are moved by the sub-pixel shift that places them best, come back into the
// first photo and are read there bicubically; the score is the search's own
// correlation of those pairs.
class WholeOverlapScore {
 public:
  // `one` and `two` upright (a column's photos already turned), `lens` the
  // working copy's other lens values; `at1` and `at2` one scene point on both
  // photos (y from the bottom), near the middle of the overlap.
  WholeOverlapScore(const CRasterImage& one, const CRasterImage& two, const LensParameters& lens, CDPoint at1,
                    CDPoint at2)
      : m_one(one), m_view(one), m_lens(lens), m_at1(at1), m_at2(at2) {
    // About 40000 points of the second photo, on a regular grid; the first
    // lens keeps those on the overlap.
    const int step =
        std::max(1, static_cast<int>(std::sqrt(two.Width() * static_cast<double>(two.Height()) / 40000.0)));
    for (int y = step / 2; y < two.Height(); y += step) {
      for (int x = step / 2; x < two.Width(); x += step) {
        const int value = PixelValueFromBottom(two, x, y);
        if (value == NoDataValue(two)) continue;
        m_points.push_back({x + 0.5, y + 0.5});
        m_values.push_back(value);
      }
    }
    m_twoWidth = two.Width();
    m_twoHeight = two.Height();
  }

  // The best score of the lens over the shifts around the scene point, or
  // -1 when the lens cannot place a third of the points on the first photo.
  double Score(double focal, double tilt) {
    LensParameters lens = m_lens;
    lens.focalLength = focal;
    lens.tilt = tilt;
    if (m_model1.PrepareSurface(m_one.Width(), m_one.Height(), lens, 0) != g_errorStatus.SuccessValue() ||
        m_model2.PrepareSurface(m_twoWidth, m_twoHeight, lens, 1) != g_errorStatus.SuccessValue()) {
      g_errorStatus.Succeed();
      return -1.0;
    }
    m_sphere.assign(m_points.size(), CDPoint(0, 0));
    m_valid.assign(m_points.size(), 0);
    for (size_t i = 0; i < m_points.size(); ++i) {
      CDPoint s;
      if (m_model2.PhotoToSurface(kSurfaceSphere, m_points[i], s)) {
        m_sphere[i] = s;
        m_valid[i] = 1;
      }
    }
    CDPoint s1, s2;
    if (!m_model1.PhotoToSurface(kSurfaceSphere, m_at1, s1) || !m_model2.PhotoToSurface(kSurfaceSphere, m_at2, s2))
      return -1.0;
    // Shifts in pixels of this lens's sphere: whole-pixel steps while the
    // point pair may still be off (the first lens), then a parabola through
    // half-pixel neighbours on each axis, twice.
    CDPoint shift = s1 - s2;
    double best = Correlate(shift);
    if (m_first) {
      m_first = false;
      for (const double step : {2.0, 1.0}) {
        for (int moves = 0; moves < 6; ++moves) {
          CDPoint bestShift = shift;
          double bestHere = best;
          for (const CDPoint d : {CDPoint(step, 0), CDPoint(-step, 0), CDPoint(0, step), CDPoint(0, -step)}) {
            const double score = Correlate(shift + d);
            if (score > bestHere) {
              bestHere = score;
              bestShift = shift + d;
            }
          }
          if (!(bestHere > best)) break;
          best = bestHere;
          shift = bestShift;
        }
      }
    }
    for (int round = 0; round < 2; ++round) {
      RefineAxis(shift, best, CDPoint(1, 0));
      RefineAxis(shift, best, CDPoint(0, 1));
    }
    if (!m_pruned) {
      // Every lens is scored on the same points: those of the overlap at
      // the first, at most about 10000 of them.
      m_pruned = true;
      Correlate(shift);
      std::vector<size_t> kept;
      for (size_t i = 0; i < m_points.size(); ++i)
        if (m_a[i] != kNoValue) kept.push_back(i);
      const size_t every = std::max<size_t>(1, kept.size() / 10000 + 1);
      std::vector<CDPoint> points;
      std::vector<int> values;
      for (size_t k = 0; k < kept.size(); k += every) {
        points.push_back(m_points[kept[k]]);
        values.push_back(m_values[kept[k]]);
      }
      m_points.swap(points);
      m_values.swap(values);
      return Score(focal, tilt);
    }
    // The scene point follows the best placement, so that the next lens
    // starts from it.
    CDPoint back;
    if (best > -1.0 && m_model1.SurfaceToPhoto(kSurfaceSphere, s2 + shift, back)) m_at1 = back;
    return best;
  }

 private:
  // Half-pixel steps along `unit` while they improve, then the top of the
  // parabola through the last three scores.
  void RefineAxis(CDPoint& shift, double& best, CDPoint unit) {
    const double h = 0.5;
    for (int moves = 0; moves < 4; ++moves) {
      const double plus = Correlate(shift + unit * h), minus = Correlate(shift - unit * h);
      if (plus > best && plus >= minus) {
        shift = shift + unit * h;
        best = plus;
        continue;
      }
      if (minus > best) {
        shift = shift - unit * h;
        best = minus;
        continue;
      }
      const double curvature = plus - 2.0 * best + minus;
      if (curvature < 0.0) {
        const double t = std::clamp(h * (minus - plus) / (2.0 * curvature), -h, h);
        const CDPoint at = shift + unit * t;
        const double score = Correlate(at);
        if (score > best) {
          best = score;
          shift = at;
        }
      }
      return;
    }
  }

  double Correlate(CDPoint shift) {
    const size_t n = m_points.size();
    m_a.assign(n, kNoValue);
    m_b.assign(n, 0);
    const int w = m_one.Width(), h = m_one.Height();
    const bool grey = m_one.IsGrey();
    const int noData = NoDataValue(m_one);
    for (size_t i = 0; i < n; ++i) {
      if (!m_valid[i]) continue;
      CDPoint photo;
      if (!m_model1.SurfaceToPhoto(kSurfaceSphere, m_sphere[i] + shift, photo)) continue;
      // Pixel k covers k .. k + 1; the bicubic sample reads pixel k at k.
      const double x = photo.x - 0.5, y = photo.y - 0.5;
      if (!(x >= 1.0 && x < w - 3 && y >= 1.0 && y < h - 3)) continue;
      uint8_t out[3];
      int value;
      if (grey) {
        SampleBicubicPlain<1>(m_view, x, y, out);
        value = out[0];
      } else {
        SampleBicubicPlain<3>(m_view, x, y, out);
        value = out[0] + out[1] + out[2];
      }
      if (value == noData) continue;
      m_a[i] = value;
      m_b[i] = m_values[i];
    }
    int used = static_cast<int>(n);
    const double score = CorrelationScore(m_a.data(), m_b.data(), used, kNoValue);
    // Before the points are chosen, most may lie off the overlap.
    const double needed = m_pruned ? 0.33 * static_cast<double>(n) : 100.0;
    return used > needed ? score : -1.0;
  }

  const CRasterImage& m_one;
  PixelView m_view;
  LensParameters m_lens;
  CDPoint m_at1, m_at2;
  bool m_first = true;
  bool m_pruned = false;
  int m_twoWidth = 0, m_twoHeight = 0;
  CLensModel m_model1, m_model2;
  std::vector<CDPoint> m_points;
  std::vector<int> m_values;
  std::vector<CDPoint> m_sphere;
  std::vector<char> m_valid;
  std::vector<int> m_a, m_b;
};

// The largest score of `score` over [low, high] by golden-section search,
// `evaluations` values in all; the best value seen and its score.
template <class Score>
std::pair<double, double> GoldenMaximum(double low, double high, int evaluations, Score score) {
  const double r = 0.6180339887498949;
  double a = low, b = high;
  double x1 = b - r * (b - a), x2 = a + r * (b - a);
  double s1 = score(x1), s2 = score(x2);
  std::pair<double, double> best = s1 >= s2 ? std::make_pair(x1, s1) : std::make_pair(x2, s2);
  for (int k = 2; k < evaluations; ++k) {
    if (s1 >= s2) {
      b = x2;
      x2 = x1;
      s2 = s1;
      x1 = b - r * (b - a);
      s1 = score(x1);
      if (s1 > best.second) best = {x1, s1};
    } else {
      a = x1;
      x1 = x2;
      s1 = s2;
      x2 = a + r * (b - a);
      s2 = score(x2);
      if (s2 > best.second) best = {x2, s2};
    }
  }
  return best;
}

// The focal length and tilt with the best whole-overlap score among the lens
// the search started from, the grid's result and a golden-section refinement
// around both: focal lengths first, then tilts, then focal lengths again
// more closely. `at1` and `at2` are one scene point on both photos (y from
// the bottom, as the photos are stored).
void RefineOverWholeOverlap(const CRasterImage& photo1, const CRasterImage& photo2, CDPoint at1, CDPoint at2,
                            double startFocal, double startTilt, double& focal, double& tilt) {
  const LensValues values = WorkingCopyLens();
  const int success = g_errorStatus.SuccessValue();
  // Photos larger than this would only slow the scores down and leave the
  // first placement further off in their pixels: reduced copies.
  const double scale = std::min(1.0, kFinalStageSide / std::max(photo1.Width(), photo1.Height()));
  const CRasterImage* one = &photo1;
  const CRasterImage* two = &photo2;
  CRasterImage copy1, copy2;
  if (scale < 1.0 || values.portrait) {
    // Each copy and its point: reduced, then turned upright for a column,
    // whose photos the lens saw upright.
    const auto prepare = [&](const CRasterImage& from, CRasterImage& to, CDPoint& at) {
      const int w = std::max(1, static_cast<int>(from.Width() * scale + 0.5));
      const int h = std::max(1, static_cast<int>(from.Height() * scale + 0.5));
      const bool made = scale < 1.0 ? from.ResizeInto(to, w, h, false) == success : from.CopyTo(to) == success;
      if (!made || (values.portrait && to.Rotate(-90) != success)) return false;
      at = {at.x * w / from.Width(), at.y * h / from.Height()};
      if (values.portrait) CLensModel::RotatePoints(&at, 1, h, w, -90);
      return true;
    };
    if (!prepare(photo1, copy1, at1) || !prepare(photo2, copy2, at2)) {
      g_errorStatus.Succeed();
      return;
    }
    one = &copy1;
    two = &copy2;
  }
  WholeOverlapScore overlap(*one, *two, values.lens, at1, at2);
  // The first score settles the points and the placement; the start lens is
  // scored again from there, as every later lens is.
  overlap.Score(startFocal, startTilt);
  const double startScore = overlap.Score(startFocal, startTilt);
  struct Best {
    double focal, tilt, score;
  } best{startFocal, startTilt, startScore};
  const auto consider = [&](double f, double t, double score) {
    if (score > best.score) best = {f, t, score};
  };
  consider(focal, tilt, overlap.Score(focal, tilt));
  const double low = std::min(startFocal, focal) * (11.0 / 12.0), high = std::max(startFocal, focal) * (13.0 / 12.0);
  const double t0 = best.tilt;
  const auto byFocal = GoldenMaximum(low, high, 13, [&](double f) { return overlap.Score(f, t0); });
  consider(byFocal.first, t0, byFocal.second);
  const double f1 = best.focal;
  const auto byTilt = GoldenMaximum(std::max(best.tilt - 2.0, -75.0), std::min(best.tilt + 2.0, 75.0), 10,
                                    [&](double t) { return overlap.Score(f1, t); });
  consider(f1, byTilt.first, byTilt.second);
  const double t1 = best.tilt;
  const auto again =
      GoldenMaximum(best.focal * 0.97, best.focal * 1.03, 8, [&](double f) { return overlap.Score(f, t1); });
  consider(again.first, t1, again.second);
  // Near the right lens the score differs from lens to lens by less than
  // what sampling alone makes of it: another lens replaces the start only
  // when it leaves clearly less of the overlap unexplained.
  // Where no lens could be scored, the grid's answer stands.
  if (!(best.score > -1.0)) return;
  if (1.0 - best.score < kClearlyBetter * (1.0 - startScore)) {
    focal = best.focal;
    tilt = best.tilt;
  } else {
    focal = startFocal;
    tilt = startTilt;
  }
}

// Sets the working copy's lens for the duration of a search and puts back
// what the search does not replace.
struct SavedLens {
  int filmFormat = g_runProject.m_filmFormat;
  double focalLength = g_runProject.m_focalLength;
  double tilt = g_runProject.m_tilt;
  void Restore() const {
    g_runProject.m_filmFormat = filmFormat;
    g_runProject.m_focalLength = focalLength;
    g_runProject.m_tilt = tilt;
  }
};

}  // namespace

ImageBitmapProvider::~ImageBitmapProvider() = default;

const CRasterImage* WorkingCopyBitmaps::GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) {
  const CImage* record = g_runProject.GetImage(index);
  if (!record) return nullptr;
  auto bitmap = std::make_unique<CRasterImage>();
  if (bitmap->LoadFromFile(record->m_path, static_cast<uint32_t>(record->m_number), record->LoadWidth(),
                           record->LoadHeight(), 0, false) != g_errorStatus.SuccessValue() ||
      bitmap->Rotate(-g_runProject.m_imageRotation) != g_errorStatus.SuccessValue()) {
    return nullptr;
  }
  owned = std::move(bitmap);
  return owned.get();
}

LensSearchRanges LensSearchStage1(double focal, double tilt, int fisheye, int arrangement) {
  LensSearchRanges r = RangesAround(focal, tilt, 12.0, 1.0, 3.0, LowestFocal(fisheye, 15.0), 9.0, 3.0);
  r.offsetX = arrangement == 1 ? 2 : 5;
  r.offsetY = arrangement == 1 ? 5 : 2;
  r.pass = 1;
  return r;
}

LensSearchRanges LensSearchStage2(double focal, double tilt, int fisheye, int arrangement) {
  LensSearchRanges r = RangesAround(focal, tilt, 32.0, 2.0, 2.0, LowestFocal(fisheye, 15.0), 2.0, 1.0);
  r.offsetX = arrangement == 1 ? 1 : 2;
  r.offsetY = arrangement == 1 ? 2 : 1;
  r.pass = 2;
  return r;
}

LensSearchRanges LensSearchWizardStage(double focal, double tilt, int fisheye) {
  LensSearchRanges r = RangesAround(focal, tilt, 32.0, 2.0, 2.0, LowestFocal(fisheye, 14.5), 2.0, 1.0);
  r.offsetX = 3;
  r.offsetY = 3;
  r.pass = 1;
  return r;
}

std::vector<double> LensSearchSteps(double low, double high, double step) {
  std::vector<double> values;
  if (!(step > 0.0)) return values;
  for (double v = low; v < high; v += step) values.push_back(v);
  return values;
}

int CProjectRun::SearchLensParameters(CRasterImage& photo1, CRasterImage& photo2, CDPoint* pair) {
  if (g_runProject.GetImageCount() < 2) return g_errorStatus.FailureValue();
  // Candidates are tried in 35 mm terms; the frame is the photo's as the
  // lens saw it (column photos are reprojected turned).
  const int arrangement = g_runProject.m_arrangement;
  int w = photo1.Width(), h = photo1.Height();
  if (arrangement == 1) std::swap(w, h);
  CLensModel model;
  const double frame = model.FilmWidth(g_runProject.m_filmFormat, w, h);
  const double frame35 = model.FilmWidth(kFilm35mm, w, h);
  const SavedLens saved;
  g_runProject.m_filmFormat = kFilm35mm;
  g_runProject.m_focalLength = g_runProject.m_focalLength * frame35 / frame;

  double focal = 0.0, tilt = 0.0, score = -1.0;
  const int fisheye = g_runProject.m_fisheye;
  for (int stage = 1; stage <= 2; ++stage) {
    const LensSearchRanges ranges =
        stage == 1 ? LensSearchStage1(g_runProject.m_focalLength, g_runProject.m_tilt, fisheye, arrangement)
                   : LensSearchStage2(g_runProject.m_focalLength, g_runProject.m_tilt, fisheye, arrangement);
    LensSearchEvaluator evaluator(
        *this, photo1, photo2,
        std::min(20 * ClampedResolution(g_runProject.m_resolution) + 318, kFineTuningSampleRoom));
    if (stage == 1) ReportProgress(0);
    if (evaluator.LayOutSamples() != g_errorStatus.SuccessValue() ||
        evaluator.EstimateByMatching() != g_errorStatus.SuccessValue()) {
      saved.Restore();
      return g_errorStatus.FailAtImage(0);
    }
    if (pair) evaluator.PairOfPoints(pair);
    if (evaluator.Search(ranges, focal, tilt, score) != g_errorStatus.SuccessValue()) {
      saved.Restore();
      return g_errorStatus.FailAtImage(0);
    }
    g_runProject.m_focalLength = focal;
    g_runProject.m_tilt = tilt;
  }
  g_runProject.m_tilt = tilt;
  g_runProject.m_focalLength = focal * frame / frame35;
  g_runProject.m_filmFormat = saved.filmFormat;
  return g_errorStatus.Succeed();
}

int CProjectRun::SearchLensParametersWizard(CRasterImage& photo1, CRasterImage& photo2, CDPoint* pair) {
  if (g_runProject.GetImageCount() < 2) return g_errorStatus.FailureValue();
  const LensSearchRanges ranges =
      LensSearchWizardStage(g_runProject.m_focalLength, g_runProject.m_tilt, g_runProject.m_fisheye);
  LensSearchEvaluator evaluator(*this, photo1, photo2, kWizardSamples);
  ReportProgress(0);
  double focal = 0.0, tilt = 0.0, score = -1.0;
  if (evaluator.LayOutSamples() != g_errorStatus.SuccessValue() ||
      evaluator.EstimateFromFlags() != g_errorStatus.SuccessValue()) {
    return g_errorStatus.FailAtImage(0);
  }
  if (pair) evaluator.PairOfPoints(pair);
  if (evaluator.Search(ranges, focal, tilt, score) != g_errorStatus.SuccessValue()) return g_errorStatus.FailAtImage(0);
  g_runProject.m_focalLength = focal;
  g_runProject.m_tilt = tilt;
  return g_errorStatus.Succeed();
}

int CProjectRun::FineTuneLens(ImageBitmapProvider& images) {
  // The search rewrites the working copy, which an active run reads.
  if (g_stopRequested.load() == 0 || g_stopAcknowledged.load() == 0) return g_errorStatus.Fail(kStatusNoFineTuning2);

  struct Marks {
    CProjectRun& run;
    int stopRequested = g_stopRequested.load();
    explicit Marks(CProjectRun& r) : run(r) {
      run.SetFineTuning(1);
      g_stopRequested.store(0);
    }
    ~Marks() {
      run.SetFineTuning(0);
      g_stopRequested.store(stopRequested);
    }
  } marks(*this);

  std::unique_ptr<CRasterImage> owned1, owned2;
  const CRasterImage* bitmap1 = images.GetImageBitmap(0, owned1);
  const CRasterImage* bitmap2 = bitmap1 ? images.GetImageBitmap(1, owned2) : nullptr;
  if (!bitmap1 || !bitmap2 || !bitmap1->IsLoaded() || !bitmap2->IsLoaded())
    return g_errorStatus.Fail(kStatusNoFineTuning);

  const double side = WorkingSide(g_runProject.m_resolution);
  const double scale = std::min({1.0, side / bitmap1->Height(), side / bitmap1->Width()});
  CRasterImage photo1, photo2;
  const auto shrink = [scale](const CRasterImage& from, CRasterImage& to) {
    return from.CopyTo(to) == g_errorStatus.SuccessValue() &&
           to.Resize(static_cast<int>(std::trunc(scale * from.Width() + 0.5)),
                     static_cast<int>(std::trunc(scale * from.Height() + 0.5)),
                     false) == g_errorStatus.SuccessValue() &&
           to.Sharpen(675) == g_errorStatus.SuccessValue();
  };
  if (!shrink(*bitmap1, photo1) || !shrink(*bitmap2, photo2)) return g_errorStatus.FailUnknown(0);
  const double startFocal = g_runProject.m_focalLength, startTilt = g_runProject.m_tilt;
  CDPoint pair[2];
  if (SearchLensParameters(photo1, photo2, pair) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
  // The final stage reads the photos at their own size.
  if (pair[0].x >= 0) {
    pair[0] = {pair[0].x * bitmap1->Width() / photo1.Width(), pair[0].y * bitmap1->Height() / photo1.Height()};
    pair[1] = {pair[1].x * bitmap2->Width() / photo2.Width(), pair[1].y * bitmap2->Height() / photo2.Height()};
    RefineLensOverWholeOverlap(*bitmap1, *bitmap2, pair, startFocal, startTilt);
  }
  return g_errorStatus.Succeed();
}

void RefineLensOverWholeOverlap(const CRasterImage& photo1, const CRasterImage& photo2, const CDPoint pair[2],
                                double startFocal, double startTilt) {
  double focal = g_runProject.m_focalLength, tilt = g_runProject.m_tilt;
  RefineOverWholeOverlap(photo1, photo2, pair[0], pair[1], startFocal, startTilt, focal, tilt);
  g_runProject.m_focalLength = focal;
  g_runProject.m_tilt = tilt;
}

int RunLensFineTuning(const RunController& controller, RunSink* window, ImageBitmapProvider& images) {
  if (controller.IsRunActive() || g_stopRequested.load() != 1 || g_stopAcknowledged.load() != 1)
    return g_errorStatus.Fail(kStatusNoFineTuning2);
  CProjectRun run(window);
  g_fineTuningFromPage.store(1);
  // The search reads the images' own coordinates, not a run's.
  g_runProject.Assign(g_project);
  const int result = run.FineTuneLens(images);
  g_fineTuningFromPage.store(0);
  g_warpingActive.store(0);
  return result;
}

}  // namespace rovane
