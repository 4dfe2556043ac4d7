// Reprojection of photos through the lens model: every output pixel is mapped
// from the surface (sphere, cylinder or the flat corrected plane) back into
// the photo and sampled there; flag and sample points go the other way.
//
// The pixel loop keeps the per-pixel arithmetic in one order for every
// thread count: what depends on the column only (sin and cos of the
// longitude) or on the row only (sin and cos of the latitude) is worked out
// once, the rest per pixel. Rows are shared among threads in bands; the
// calling thread reports progress and notices a stop before each band.
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/ErrorStatus.h"
#include "registration/BicubicRow.h"
#include "registration/BicubicSample.h"
#include "registration/LensModel.h"

namespace rovane {

// What the pixel loop reads, copied out of the model so that threads share
// nothing they write.
struct CLensModel::Setup {
  double f = 0.0;
  double sqrt2f = 0.0;
  double sinT = 0.0, cosT = 1.0;
  double hOffset = 0.0, vOffset = 0.0;
  double halfW = 0.0, halfH = 0.0;
  bool fisheye = false;
  bool distorted = false;  // the inverse table applies
  const CResampledCurve* inverse = nullptr;
};

namespace {

constexpr double kEpsilon = 1e-9;
constexpr double kCylinderLatitudeLimit = 1.3;

// Terms of one output column (longitude) and one output row (latitude).
struct ColumnTerms {
  double sinTheta, cosTheta, fSinTheta;  // fSinTheta: f sin(theta), or sqrt(2) f sin(theta) for a fisheye
};
struct RowTerms {
  double cosPhi, sinPhiSinT, sinPhiCosT;
};

ColumnTerms MakeColumn(const CLensModel::Setup& s, double u) {
  const double theta = u / s.f;
  const double sinTheta = std::sin(theta);
  return {sinTheta, std::cos(theta), (s.fisheye ? s.sqrt2f : s.f) * sinTheta};
}

RowTerms MakeRow(const CLensModel::Setup& s, int kind, double v) {
  const double phi = kind == kSurfaceSphere ? v / s.f : std::atan2(v, s.f);
  const double sinPhi = std::sin(phi);
  return {std::cos(phi), sinPhi * s.sinT, sinPhi * s.cosT};
}

// Surface direction to photo coordinates (relative to the photo centre,
// before distortion and misalignment); false when the lens cannot see it.
inline bool DirectionToPhoto(const CLensModel::Setup& s, const ColumnTerms& c, const RowTerms& r, double& x,
                             double& y) {
  const double cc = c.cosTheta * r.cosPhi;
  const double d = cc * s.cosT + r.sinPhiSinT;
  if (!s.fisheye) {
    if (!(std::fabs(d) >= kEpsilon)) return false;
    x = c.fSinTheta * r.cosPhi / d;
    y = s.f * (r.sinPhiCosT - cc * s.sinT) / d;
  } else {
    const double sq = std::sqrt(d + 1.0);
    if (!(std::fabs(sq) >= kEpsilon)) return false;  // also a NaN from rounding below -1
    x = c.fSinTheta * r.cosPhi / sq;
    y = s.sqrt2f * (r.sinPhiCosT - cc * s.sinT) / sq;
  }
  return true;
}

// Radial distortion through the inverse table.
inline void UndoDistortion(const CResampledCurve& inverse, double& x, double& y) {
  const double rho = std::sqrt(x * x + y * y);
  if (rho >= kEpsilon) {
    const double k = inverse.EvaluateAt(rho) / rho;
    x = x * k;
    y = y * k;
  } else {
    x = 0.0;
    y = 0.0;
  }
}

// Relative photo position to absolute photo coordinates.
inline void ToPhoto(const CLensModel::Setup& s, double& x, double& y) {
  if (s.distorted) UndoDistortion(*s.inverse, x, y);
  x = x + s.hOffset + s.halfW;
  y = y + s.vOffset + s.halfH;
}

// Pure white stays reserved for no data.
template <int C>
inline void WriteData(uint8_t* out, const uint8_t* p) {
  if constexpr (C == 1) {
    out[0] = p[0] == 255 ? 254 : p[0];
  } else {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = (p[0] == 255 && p[1] == 255 && p[2] == 255) ? 254 : p[2];
  }
}

thread_local RowPoints t_rowPoints;

// Samples the row's points that fall inside the photo, all at once on the
// row samplers, and writes them as data.
template <int C>
void SampleInto(const PixelView& view, RowPoints& r, int n, bool bicubic, uint8_t* out) {
  const double* xs = r.xs.data();
  const double* ys = r.ys.data();
  const uint8_t* inside = r.inside.data();
  uint8_t* samples = r.samples.data();
  if (bicubic) {
    SampleRowBicubicPlain<C>(view, xs, ys, inside, n, samples);
  } else {
    for (int i = 0; i < n; ++i)
      if (inside[i]) SampleNearest<C>(view, xs[i], ys[i], samples + static_cast<size_t>(i) * C);
  }
  for (int i = 0; i < n; ++i)
    if (inside[i]) WriteData<C>(out + static_cast<size_t>(i) * C, samples + static_cast<size_t>(i) * C);
}

// A lens the user cannot have meant: such a reprojection ends before
// anything is allocated.
bool UsableLens(double focal, double tilt, double misalignmentH, double misalignmentV) {
  return focal > 0.0 && std::isfinite(focal) && std::isfinite(tilt) && std::isfinite(misalignmentH) &&
         std::isfinite(misalignmentV);
}

inline bool InsidePhoto(double px, double py, int w, int h) { return px >= 0.0 && px < w && py >= 0.0 && py < h; }

template <int C>
void SurfaceRow(const CLensModel::Setup& s, int kind, const PixelView& view, const std::vector<ColumnTerms>& columns,
                double ox, double v, bool bicubic, uint8_t* out) {
  const int width = static_cast<int>(columns.size());
  RowPoints& r = t_rowPoints;
  r.Reserve(width);
  double* xs = r.xs.data();
  double* ys = r.ys.data();
  uint8_t* inside = r.inside.data();
  if (kind == kSurfaceFlat) {
    for (int i = 0; i < width; ++i) {
      double x = i + ox, y = v;
      UndoDistortion(*s.inverse, x, y);
      xs[i] = x + s.halfW;
      ys[i] = y + s.halfH;
      inside[i] = InsidePhoto(xs[i], ys[i], view.width, view.height) ? 1 : 0;
    }
  } else {
    const RowTerms terms = MakeRow(s, kind, v);
    for (int i = 0; i < width; ++i) {
      double x, y;
      if (!DirectionToPhoto(s, columns[i], terms, x, y)) {
        inside[i] = 0;
        continue;
      }
      ToPhoto(s, x, y);
      xs[i] = x;
      ys[i] = y;
      inside[i] = InsidePhoto(x, y, view.width, view.height) ? 1 : 0;
    }
  }
  SampleInto<C>(view, r, width, bicubic, out);
}

}  // namespace

CLensModel::Setup CLensModel::MakeSetup() const {
  Setup s;
  s.f = m_focal;
  s.sqrt2f = m_sqrt2 * m_focal;
  s.sinT = m_sinTilt;
  s.cosT = m_cosTilt;
  s.hOffset = m_hOffset;
  s.vOffset = m_vOffset;
  s.halfW = m_halfWidth;
  s.halfH = m_halfHeight;
  s.fisheye = m_fisheye != 0;
  s.distorted = m_a != 0.0;
  s.inverse = &m_inverse;
  return s;
}

int CLensModel::FailSetup(int stage) { return g_errorStatus.FailAtImage(static_cast<uint32_t>(stage)); }

bool CLensModel::SetPhotoDistortion(int w, int h, int distortion) {
  m_photoWidth = w;
  m_photoHeight = h;
  m_halfWidth = w / 2.0;
  m_halfHeight = h / 2.0;
  const double R = std::sqrt(m_halfWidth * m_halfWidth + m_halfHeight * m_halfHeight);
  const double a = (distortion / 100.0) / (0.75 * R * R);
  if (!BuildDistortionTables(a, R, m_tableSize)) return false;
  m_a = a;
  return true;
}

int CLensModel::PrepareSurface(int w, int h, const LensParameters& lens, int stage) {
  const double focal = lens.focalLength, tilt = lens.tilt;
  const double misalignmentH = lens.misalignmentH, misalignmentV = lens.misalignmentV;
  const int filmFormat = lens.filmFormat, fisheye = lens.fisheye, distortion = lens.distortion;
  m_stage = stage;
  if (w < 1 || h < 1) return FailSetup(stage);
  const double film = FilmWidth(filmFormat, w, h);
  const double f = w * focal / film;
  if (!UsableLens(focal, tilt, misalignmentH, misalignmentV) || !(f > 0.0) || !std::isfinite(f))
    return FailSetup(stage);

  if (!SetPhotoDistortion(w, h, distortion)) return FailSetup(stage);

  m_fisheye = fisheye;
  const double t = std::clamp(tilt * kDegreesToRadians, -1.57, 1.57);
  m_focal = f;
  m_hOffset = w * misalignmentH * 0.01;
  m_vOffset = h * misalignmentV * 0.01;
  SetTiltFocal(f, t);
  return g_errorStatus.Succeed();
}

int CLensModel::PrepareCorrection(int w, int h, int distortion, int stage) {
  m_stage = stage;
  if (w < 1 || h < 1) return FailSetup(stage);
  if (!SetPhotoDistortion(w, h, distortion)) return FailSetup(stage);
  m_hOffset = 0.0;
  m_vOffset = 0.0;
  return g_errorStatus.Succeed();
}

bool CLensModel::CentredToSurface(int kind, CDPoint p, CDPoint& surface, bool forBounds) {
  const double x = p.x, y = p.y;
  const double rho2 = x * x + y * y;
  const double f = m_focal;
  double sinPhi, cosThetaNumerator;
  if (!m_fisheye) {
    const double A = std::sqrt(rho2 + m_f2);
    sinPhi = std::clamp((f * m_sinTilt + y * m_cosTilt) / A, -1.0, 1.0);
    cosThetaNumerator = f / A;
  } else {
    const double G = 1.0 - rho2 / (2.0 * m_f2);
    sinPhi = std::clamp(std::sqrt(4.0 * m_f2 - rho2) * y / (2.0 * m_f2) * m_cosTilt + G * m_sinTilt, -1.0, 1.0);
    cosThetaNumerator = G;
  }
  double phi = std::asin(sinPhi);
  double theta = 0.0;
  const double cosPhi = std::cos(phi);
  if (std::fabs(cosPhi) >= m_epsilon) {
    const double cosTheta = std::clamp((cosThetaNumerator - sinPhi * m_sinTilt) / (cosPhi * m_cosTilt), -1.0, 1.0);
    theta = std::acos(cosTheta);
    if (x < 0.0) theta = -theta;
  }
  bool valid = true;
  if (kind == kSurfaceSphere) {
    surface = {theta * f, phi * f};
    valid = !(theta > m_pi / 2.0 || theta < -m_pi / 2.0);
  } else {
    if (forBounds) {
      phi = std::clamp(phi, -kCylinderLatitudeLimit, kCylinderLatitudeLimit);
    } else if (phi > kCylinderLatitudeLimit || phi < -kCylinderLatitudeLimit) {
      valid = false;
    }
    surface = {theta * f, f * std::tan(phi)};
  }
  // Beyond a fisheye's half sphere the formulas give no direction at all.
  return valid && std::isfinite(surface.x) && std::isfinite(surface.y);
}

bool CLensModel::PhotoToSurface(int kind, CDPoint photo, CDPoint& surface) {
  if (kind == kSurfaceFlat) {
    surface = MapForward({photo.x - m_halfWidth, photo.y - m_halfHeight});
    return std::isfinite(surface.x) && std::isfinite(surface.y);
  }
  CDPoint p{photo.x - m_halfWidth - m_hOffset, photo.y - m_halfHeight - m_vOffset};
  if (m_a != 0.0) p = MapForward(p);
  return CentredToSurface(kind, p, surface, false);
}

bool CLensModel::SurfaceToPhoto(int kind, CDPoint surface, CDPoint& photo) const {
  const Setup s = MakeSetup();
  double x, y;
  if (kind == kSurfaceFlat) {
    x = surface.x;
    y = surface.y;
    UndoDistortion(m_inverse, x, y);
    photo = {x + s.halfW, y + s.halfH};
    return true;
  }
  if (!DirectionToPhoto(s, MakeColumn(s, surface.x), MakeRow(s, kind, surface.y), x, y)) return false;
  ToPhoto(s, x, y);
  photo = {x, y};
  return true;
}

int CLensModel::SurfaceBounds(int kind, int& width, int& height, double& ox, double& oy) {
  const double w = m_photoWidth, h = m_photoHeight;
  // The photo border (corners and edge midpoints), and for the curved
  // surfaces the centre too.
  const CDPoint points[9] = {{0, 0},     {w, 0},     {0, h},     {w, h},        {w / 2, 0},
                             {w / 2, h}, {0, h / 2}, {w, h / 2}, {w / 2, h / 2}};
  const int count = kind == kSurfaceFlat ? 8 : 9;
  double minU = INFINITY, maxU = -INFINITY, minV = INFINITY, maxV = -INFINITY;
  bool finite = true;
  for (int i = 0; i < count; ++i) {
    CDPoint s;
    if (kind == kSurfaceFlat) {
      s = MapForward({points[i].x - m_halfWidth, points[i].y - m_halfHeight});
    } else {
      CDPoint p{points[i].x - m_halfWidth - m_hOffset, points[i].y - m_halfHeight - m_vOffset};
      if (m_a != 0.0) p = MapForward(p);
      CentredToSurface(kind, p, s, true);
    }
    finite = finite && std::isfinite(s.x) && std::isfinite(s.y);
    minU = std::min(minU, s.x);
    maxU = std::max(maxU, s.x);
    minV = std::min(minV, s.y);
    maxV = std::max(maxV, s.y);
  }
  // Bounds that are not numbers, or too large for any bitmap, end here
  // before the destination is allocated.
  const double spanU = maxU - minU, spanV = maxV - minV;
  if (!finite || !(spanU < INT_MAX) || !(spanV < INT_MAX)) return FailSetup(m_stage);
  ox = minU;
  oy = minV;
  width = static_cast<int>(spanU);
  height = static_cast<int>(spanV);
  return g_errorStatus.Succeed();
}

int CLensModel::ProjectBoundsMode1(int& width, int& height, double& ox, double& oy) {
  return SurfaceBounds(kSurfaceSphere, width, height, ox, oy);
}

int CLensModel::ProjectBoundsMode2(int& width, int& height, double& ox, double& oy) {
  return SurfaceBounds(kSurfaceCylinder, width, height, ox, oy);
}

int CLensModel::CorrectionBounds(int& width, int& height, double& ox, double& oy) {
  return SurfaceBounds(kSurfaceFlat, width, height, ox, oy);
}

int CLensModel::ReprojectPixels(int kind, const CRasterImage& source, CRasterImage& destination, double ox, double oy,
                                int bicubic) {
  const Setup s = MakeSetup();

  const int width = destination.Width(), height = destination.Height();
  std::vector<ColumnTerms> columns(static_cast<size_t>(width));
  if (kind != kSurfaceFlat) {
#pragma omp parallel for schedule(static)
    for (int i = 0; i < width; ++i) columns[i] = MakeColumn(s, i + ox);
  }
  const PixelView view(source);
  const bool grey = source.IsGrey();
  const bool cubic = bicubic != 0;

  // Bands of rows: the calling thread reports every row of a band (and
  // notices a stop) before the threads draw it.
  const int threads = std::max(1, omp_get_max_threads());
  const int band = std::max(16 * threads, (height + 99) / 100);
  for (int start = 0; start < height; start += band) {
    const int end = std::min(height, start + band);
    for (int j = start; j < end; ++j) {
      if (ReportProgress(m_stage, static_cast<int>(100LL * j / height)) == g_errorStatus.FailureValue())
        return g_errorStatus.FailureValue();
    }
#pragma omp parallel for schedule(dynamic, 1)
    for (int j = start; j < end; ++j) {
      uint8_t* out = destination.RowFromBottom(j);
      const double v = j + oy;
      if (grey) {
        SurfaceRow<1>(s, kind, view, columns, ox, v, cubic, out);
      } else {
        SurfaceRow<3>(s, kind, view, columns, ox, v, cubic, out);
      }
    }
  }
  return g_errorStatus.Succeed();
}

int CLensModel::Reproject(int kind, CRasterImage& source, CRasterImage& destination, const LensParameters& lens,
                          int stage, CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount, int bicubic,
                          int portrait) {
  g_warpingActive.store(1);
  // The status bar's "warping" label ends with the reprojection, whichever
  // way it ends.
  struct WarpingFlag {
    ~WarpingFlag() { g_warpingActive.store(0); }
  } warping;
  m_stage = stage;
  if (kind != kSurfaceFlat && !UsableLens(lens.focalLength, lens.tilt, lens.misalignmentH, lens.misalignmentV))
    return FailSetup(stage);
  if (!source.IsLoaded() || &source == &destination) return FailSetup(stage);
  flagCount = flags ? std::max(0, flagCount) : 0;
  sampleCount = samples ? std::max(0, sampleCount) : 0;

  // Where each point started, for those that end up off the surface.
  std::vector<SamplePoint> startSamples(samples, samples + sampleCount);

  const bool turn = portrait != 0 && kind != kSurfaceFlat;
  if (turn) {
    const int w0 = source.Width(), h0 = source.Height();
    if (source.Rotate(-90) == g_errorStatus.FailureValue()) return FailSetup(stage);
    RotatePoints(flags, flagCount, h0, w0, -90);
    RotateSamplePoints(samples, sampleCount, h0, w0, -90);
  }
  // A failed reprojection gives the caller its source (and points) back as they came.
  auto fail = [&]() {
    if (turn) {
      const int w = source.Width(), h = source.Height();
      const CErrorStatus why = g_errorStatus;  // the turn records its own success
      source.Rotate(90);
      g_errorStatus = why;
      RotatePoints(flags, flagCount, h, w, 90);
      std::copy(startSamples.begin(), startSamples.end(), samples);
    }
    return FailSetup(stage);
  };

  const int w = source.Width(), h = source.Height();
  int status;
  if (kind == kSurfaceFlat) {
    status = PrepareCorrection(w, h, lens.distortion, stage);
  } else {
    status = PrepareSurface(w, h, lens, stage);
  }
  if (status == g_errorStatus.FailureValue()) return fail();
  int outW = 0, outH = 0;
  double ox = 0.0, oy = 0.0;
  if (SurfaceBounds(kind, outW, outH, ox, oy) == g_errorStatus.FailureValue()) return fail();
  // Every pixel the photo does not reach reads as no data.
  if (destination.Create(outW, outH, !source.IsGrey()) == g_errorStatus.FailureValue()) return fail();
  std::fill_n(destination.Data(), destination.ByteSize(), uint8_t{255});

  if (ReprojectPixels(kind, source, destination, ox, oy, bicubic) == g_errorStatus.FailureValue()) return fail();

  std::vector<char> flagValid(static_cast<size_t>(flagCount), 1);
  for (int k = 0; k < flagCount; ++k) {
    CDPoint s;
    if (PhotoToSurface(kind, flags[k], s)) {
      flags[k] = {s.x - ox, s.y - oy};
    } else {
      flags[k] = {-1.0, -1.0};
      flagValid[k] = 0;
    }
  }
  std::vector<char> sampleValid(static_cast<size_t>(sampleCount), 1);
  for (int k = 0; k < sampleCount; ++k) {
    CDPoint s;
    if (!PhotoToSurface(kind, {samples[k].x, samples[k].y}, s)) {
      samples[k].value = 1000;
      sampleValid[k] = 0;
      continue;
    }
    const double x = std::trunc(s.x - ox + 0.5), y = std::trunc(s.y - oy + 0.5);
    samples[k].x = x;
    samples[k].y = y;
    if (x >= 0 && x < outW && y >= 0 && y < outH)
      samples[k].value = PixelValueFromBottom(destination, static_cast<int>(x), static_cast<int>(y));
  }

  if (turn) {
    if (source.Rotate(90) == g_errorStatus.FailureValue()) return FailSetup(stage);
    if (destination.Rotate(90) == g_errorStatus.FailureValue()) return FailSetup(stage);
    RotatePoints(flags, flagCount, outH, outW, 90);
    RotateSamplePoints(samples, sampleCount, outH, outW, 90);
  }
  // Points off the surface keep their marks: (-1, -1) for a flag, the
  // starting position for a sample.
  for (int k = 0; k < flagCount; ++k) {
    if (!flagValid[k]) flags[k] = {-1.0, -1.0};
  }
  for (int k = 0; k < sampleCount; ++k) {
    if (!sampleValid[k]) {
      samples[k].x = startSamples[k].x;
      samples[k].y = startSamples[k].y;
    }
  }
  return g_errorStatus.Succeed();
}

int CLensModel::ProjectPhotoMode1(CRasterImage& source, CRasterImage& destination, const LensParameters& lens,
                                  int stage, CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount,
                                  int bicubic, int portrait) {
  return Reproject(kSurfaceSphere, source, destination, lens, stage, flags, flagCount, samples, sampleCount, bicubic,
                   portrait);
}

int CLensModel::ProjectPhotoMode2(CRasterImage& source, CRasterImage& destination, const LensParameters& lens,
                                  int stage, CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount,
                                  int bicubic, int portrait) {
  return Reproject(kSurfaceCylinder, source, destination, lens, stage, flags, flagCount, samples, sampleCount, bicubic,
                   portrait);
}

int CLensModel::CorrectLensDistortion(CRasterImage& source, CRasterImage& destination, int distortion, int stage,
                                      CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount,
                                      int bicubic) {
  LensParameters flat;
  flat.focalLength = 1.0;
  flat.filmFormat = kFilm35mm;
  flat.distortion = distortion;
  return Reproject(kSurfaceFlat, source, destination, flat, stage, flags, flagCount, samples, sampleCount, bicubic, 0);
}

int CLensModel::LayoutCanvas(int w, int h, const LensParameters& lens, CDPoint* points, int count, int kind,
                             int portrait) {
  if (kind != kSurfaceSphere && kind != kSurfaceCylinder && kind != kSurfaceFlat) return g_errorStatus.FailUnknown(0);
  if (kind != kSurfaceFlat && !UsableLens(lens.focalLength, lens.tilt, lens.misalignmentH, lens.misalignmentV))
    return FailSetup(0);
  count = points ? std::max(0, count) : 0;
  const bool turn = portrait != 0;
  const int pw = turn ? h : w, ph = turn ? w : h;
  int status;
  if (kind == kSurfaceFlat) {
    status = PrepareCorrection(pw, ph, lens.distortion, 0);
  } else {
    status = PrepareSurface(pw, ph, lens, 0);
  }
  if (status == g_errorStatus.FailureValue()) return status;
  int outW = 0, outH = 0;
  double ox = 0.0, oy = 0.0;
  if (SurfaceBounds(kind, outW, outH, ox, oy) == g_errorStatus.FailureValue()) return g_errorStatus.FailureValue();

  // The points are given on the output as the caller sees it, turned back
  // for a portrait photo.
  if (turn) RotatePoints(points, count, outW, outH, -90);
  std::vector<char> valid(static_cast<size_t>(count), 1);
  for (int k = 0; k < count; ++k) {
    CDPoint photo;
    if (SurfaceToPhoto(kind, {points[k].x + ox, points[k].y + oy}, photo)) {
      points[k] = photo;
    } else {
      valid[k] = 0;
    }
  }
  if (turn) RotatePoints(points, count, ph, pw, 90);
  for (int k = 0; k < count; ++k) {
    if (!valid[k]) points[k] = {-1.0, -1.0};
  }
  return g_errorStatus.Succeed();
}

}  // namespace rovane
