// The Lens Wizard's solver: the lens that best explains the flags placed on
// two or three overlapping photos taken from one standpoint. Every flag is
// mapped onto the sphere; with the right lens all flags of one photo differ
// from their partners on the next photo by one common shift, so the solver
// minimises the spread of those displacements. It sweeps the distortion
// factor and, for each, fits focal length and tilt by Newton steps and, when
// that is not good enough, the misalignment by a pattern search; first for a
// rectilinear lens, then for a fisheye. All in "35 mm" terms.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/LensModel.h"

namespace rovane {

namespace {

constexpr int kMaxPairs = 7;
constexpr double kRadiansToDegrees = 57.29577951289617;

struct Candidate {
  double error = INFINITY;
  double s = 1.0;
  double f = 0.0, t = 0.0, mx = 0.0, my = 0.0;
};

// One pattern-search move along an axis: v, or v one step down or up where
// that gives a smaller error (the first such on a tie).
template <class Error>
double BestOfThree(double v, double step, Error error) {
  double best = error(v);
  double bestV = v;
  for (const double w : {v - step, v + step}) {
    const double e = error(w);
    if (e < best) {
      best = e;
      bestV = w;
    }
  }
  return bestV;
}

}  // namespace

struct CLensModel::SolveContext {
  int n = 0;
  int groups = 1;  // neighbouring pairs of photos
  int width = 0, height = 0;
  double film = 36.0;
  double R = 0.0;
  double fMin = 0.0, fMax = 0.0, fStart = 0.0;
  double h = 0.0;            // 0.005 mm in pixels
  int stepX = 0, stepY = 0;  // misalignment steps: a hundredth of the photo
  const CDPoint* P[2] = {nullptr, nullptr};
  const CDPoint* Q[2] = {nullptr, nullptr};
};

// A flag (relative to the photo centre) on the sphere of the current lens,
// without the test of lying on the visible half.
CDPoint CLensModel::SolverToSphere(CDPoint p, double mx, double my) {
  CDPoint q{p.x - mx, p.y - my};
  if (m_a != 0.0) q = MapForward(q);
  CDPoint s;
  CentredToSurface(kSurfaceSphere, q, s, true);
  return s;
}

void CLensModel::SolverShifts(const SolveContext& c, double f, double t, double mx, double my, CDPoint* shifts) {
  m_focal = f;
  SetTiltFocal(f, t);
  for (int g = 0; g < c.groups; ++g) {
    CDPoint sum{0.0, 0.0};
    for (int i = 0; i < c.n; ++i) sum += SolverToSphere(c.Q[g][i], mx, my) - SolverToSphere(c.P[g][i], mx, my);
    shifts[g] = sum / c.n;
  }
}

double CLensModel::SolverSpread(const SolveContext& c, double f, double t, double mx, double my) {
  CDPoint shifts[2];
  SolverShifts(c, f, t, mx, my, shifts);
  return SolverError(c, f, t, mx, my, shifts);
}

double CLensModel::SolverError(const SolveContext& c, double f, double t, double mx, double my, const CDPoint* shifts) {
  m_focal = f;
  SetTiltFocal(f, t);
  double sum = 0.0;
  int count = 0;
  for (int g = 0; g < c.groups; ++g) {
    for (int i = 0; i < c.n; ++i) {
      const CDPoint d = SolverToSphere(c.P[g][i], mx, my) + shifts[g] - SolverToSphere(c.Q[g][i], mx, my);
      sum += d.x * d.x + d.y * d.y;
      ++count;
    }
  }
  if (count < 4) return -1.0;
  return sum / count;
}

void CLensModel::NewtonSteps(const SolveContext& c, double& f, double& t, double mx, double my) {
  const double h = c.h;
  const double l = 0.005 * h;
  const double delta = 0.0001;
  for (int step = 0; step < 30; ++step) {
    // Each error about its own mean shifts: held at the shifts of the
    // starting lens, the steps would stay near that lens.
    const double e = SolverSpread(c, f, t, mx, my);
    const double eFp = SolverSpread(c, f + l, t, mx, my);
    const double eFm = SolverSpread(c, f - l, t, mx, my);
    const double eTp = SolverSpread(c, f, t + delta, mx, my);
    const double eTm = SolverSpread(c, f, t - delta, mx, my);
    const double eFT = SolverSpread(c, f + l, t + delta, mx, my);
    const double ett = (eTp - 2.0 * e + eTm) * 1e8;
    const double eff = (eFp - 2.0 * e + eFm) / (l * l);
    const double eft = (e + eFT - eTp - eFp) / (l * delta);
    const double d = ett * eff - eft * eft;
    if (!(std::fabs(d) >= 1e-9)) break;
    const double gt = (eTp - eTm) * 5000.0 - t * ett - f * eft;
    const double gf = (eFp - eFm) / (2.0 * l) - f * eff - t * eft;
    double fNew = (eft * gt - ett * gf) / d;
    double tNew = (eft * gf - eff * gt) / d;
    // A step the errors cannot support (a fisheye beyond its half sphere)
    // leaves the lens where it was.
    if (!std::isfinite(fNew) || !std::isfinite(tNew)) break;
    tNew = std::clamp(tNew, -1.3, 1.3);
    fNew = std::clamp(fNew, c.fMin, c.fMax);
    const bool moving = std::fabs(tNew - t) > 0.002 || std::fabs(fNew - f) > h;
    f = fNew;
    t = tNew;
    if (!moving) break;
  }
}

void CLensModel::PatternSearch(const SolveContext& c, double f, double t, double& mx, double& my,
                               const CDPoint* shifts) {
  const double limitX = 10.0 * c.stepX, limitY = 10.0 * c.stepY;
  for (int iteration = 0; iteration < 10; ++iteration) {
    const double oldX = mx, oldY = my;
    // A photo under 100 pixels on a side has no step on that axis.
    if (c.stepX > 0) mx = BestOfThree(mx, c.stepX, [&](double x) { return SolverError(c, f, t, x, my, shifts); });
    if (c.stepY > 0) my = BestOfThree(my, c.stepY, [&](double y) { return SolverError(c, f, t, mx, y, shifts); });
    mx = std::clamp(mx, -limitX, limitX);
    my = std::clamp(my, -limitY, limitY);
    const double moveX = mx - oldX, moveY = my - oldY;
    if (moveX * moveX + moveY * moveY < 1e-9) break;
  }
}

double CLensModel::FitFactor(const SolveContext& c, bool withMisalignment, double& f, double& t, double& mx,
                             double& my) {
  f = c.fStart;
  t = 0.0;
  mx = 0.0;
  my = 0.0;
  // The error of a parameter set is its spread about its own mean shifts
  // (SolverSpread). Newton steps from the shortest lens reach a long one only when the
  // error curves upwards all the way; where it does not they run to the
  // bound and stay there. They start instead from the best of the focal
  // lengths of the pass's range in steps of 5 %.
  {
    double lowest = SolverSpread(c, f, 0.0, 0.0, 0.0);
    for (double g = c.fStart * 1.05; g <= c.fMax; g *= 1.05) {
      const double e = SolverSpread(c, g, 0.0, 0.0, 0.0);
      if (e >= 0.0 && (lowest < 0.0 || e < lowest)) {
        lowest = e;
        f = g;
      }
    }
  }
  double previous = INFINITY, e = INFINITY;
  for (int iteration = 0; iteration < 200; ++iteration) {
    CDPoint shifts[2];
    SolverShifts(c, f, t, mx, my, shifts);
    NewtonSteps(c, f, t, mx, my);
    if (withMisalignment) {
      const double oldX = mx, oldY = my;
      PatternSearch(c, f, t, mx, my, shifts);
      e = SolverSpread(c, f, t, mx, my);
      // A misalignment step that raises the error is undone.
      if (mx != oldX || my != oldY) {
        const double without = SolverSpread(c, f, t, oldX, oldY);
        if (e > without) {
          mx = oldX;
          my = oldY;
          e = without;
        }
      }
    } else {
      e = SolverSpread(c, f, t, mx, my);
    }
    if (!std::isfinite(e)) break;
    if (e == 0.0 || std::fabs(previous / e - 1.0) <= 0.0005) break;
    previous = e;
  }
  return e;
}

int CLensModel::SolveLensFromFlags(LensParameters& out, const CDPoint* first, const CDPoint* second,
                                   const CDPoint* third, int n, int type, int width, int height, int portrait) {
  if (n <= 0 || (type != 2 && type != 3)) return g_errorStatus.FailUnknown(0);
  if (!first || !second || (type == 3 && !third)) return g_errorStatus.FailUnknown(0);
  // Two pairs cannot tell a lens; with two photos four are needed before the
  // error means anything at all.
  if (n < 2 || (type == 2 && n < 4)) return g_errorStatus.Fail(kStatusNoLensSetting);
  if (width < 1 || height < 1) return g_errorStatus.FailAtImage(0);
  const int stored = n;
  n = std::min(n, kMaxPairs);

  // Local copies: the caller's points stay as they are.
  std::vector<CDPoint> a(first, first + n), b(second, second + n), c;
  if (type == 3) {
    b.insert(b.end(), second + stored, second + stored + n);
    c.assign(third, third + n);
  }
  int W = width, H = height;
  if (portrait) {
    RotatePoints(a.data(), static_cast<int>(a.size()), height, width, -90);
    RotatePoints(b.data(), static_cast<int>(b.size()), height, width, -90);
    RotatePoints(c.data(), static_cast<int>(c.size()), height, width, -90);
    W = height;
    H = width;
  }
  const double film = FilmWidth(kFilm35mm, W, H);
  if (AllocatePointArrays(a.data(), b.data(), type == 3 ? c.data() : nullptr, type, n, W, H) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(0);

  SolveContext ctx;
  ctx.n = n;
  ctx.groups = type == 3 ? 2 : 1;
  ctx.width = W;
  ctx.height = H;
  ctx.film = film;
  ctx.R = std::sqrt((W / 2.0) * (W / 2.0) + (H / 2.0) * (H / 2.0));
  ctx.h = 0.005 * W / film;
  ctx.stepX = W / 100;
  ctx.stepY = H / 100;
  ctx.P[0] = m_points[0].get();
  ctx.Q[0] = m_points[1].get();
  if (type == 3) {
    ctx.P[1] = m_points[1].get() + n;
    ctx.Q[1] = m_points[2].get();
  }

  const bool exempt = g_fineTuningFromPage.load() != 0;
  int tried = 0;
  const double goodEnough = std::min(W, H) / 200.0;
  auto tryFactor = [&](double s, Candidate& best) -> bool {
    m_progress.SetMessage(WM_WARPFACTORS_PROGRESS);
    const int percent = std::min(100, 100 * tried / 40);
    ++tried;
    if (m_progress.ReportWith(0, percent, 0, exempt) == g_errorStatus.FailureValue()) return false;
    const double a = (1.0 - s) / (0.75 * ctx.R * ctx.R);
    if (!BuildDistortionTables(a, ctx.R, m_tableSize)) {
      g_errorStatus.FailAtImage(0);
      return false;
    }
    m_a = a;
    Candidate fit;
    fit.s = s;
    fit.error = FitFactor(ctx, false, fit.f, fit.t, fit.mx, fit.my);
    // The misalignment is fitted only where the lens alone leaves a visible
    // spread, and kept only where it removes a good part of it.
    if (fit.error > goodEnough) {
      Candidate withMisalignment;
      withMisalignment.s = s;
      withMisalignment.error =
          FitFactor(ctx, true, withMisalignment.f, withMisalignment.t, withMisalignment.mx, withMisalignment.my);
      if (withMisalignment.error < 0.7 * fit.error) fit = withMisalignment;
    }
    if (fit.error < best.error) best = fit;
    return true;
  };

  // Rectilinear lens: a sweep of distortion factors, then a finer look
  // around the best one.
  m_fisheye = 0;
  ctx.fStart = W * 14.0 / film;
  ctx.fMin = W * 13.5 / film;
  ctx.fMax = W * 300.0 / film;
  Candidate rectilinear;
  for (double s = 0.76; s <= 1.24 + 1e-9; s += 0.02) {
    if (!tryFactor(s, rectilinear)) return g_errorStatus.FailureValue();
  }
  const double sBest = rectilinear.s;
  for (double s = sBest - 0.01; s <= sBest + 0.01 + 1e-9; s += 0.02) {
    if (!tryFactor(s, rectilinear)) return g_errorStatus.FailureValue();
  }

  // Fisheye lens.
  m_fisheye = 1;
  ctx.fStart = W * 15.0 / film;
  ctx.fMin = W * 14.5 / film;
  ctx.fMax = W * 80.0 / film;
  Candidate fisheye;
  for (double s = 0.93; s <= 1.07 + 1e-9; s += 0.01) {
    if (!tryFactor(s, fisheye)) return g_errorStatus.FailureValue();
  }

  const bool useFisheye = rectilinear.error > fisheye.error && fisheye.f < 0.75 * std::max(W, H);
  const Candidate& chosen = useFisheye ? fisheye : rectilinear;
  if (!std::isfinite(chosen.error)) return g_errorStatus.Fail(kStatusNoLensSetting);

  out.filmFormat = kFilm35mm;
  out.fisheye = useFisheye ? 1 : 0;
  out.focalLength = chosen.f * film / W;
  out.tilt = chosen.t * kRadiansToDegrees;
  out.distortion = static_cast<int>(std::floor(0.5 - 100.0 * (chosen.s - 1.0)));
  out.misalignmentH = ctx.stepX > 0 ? std::floor(chosen.mx / ctx.stepX + 0.5) : 0.0;
  out.misalignmentV = ctx.stepY > 0 ? std::floor(chosen.my / ctx.stepY + 0.5) : 0.0;
  m_fisheye = out.fisheye;
  return g_errorStatus.Succeed();
}

}  // namespace rovane
