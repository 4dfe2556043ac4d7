// The camera lens of a photo: film format and frame width, focal length, tilt,
// fisheye or rectilinear projection, radial (barrel or pin-cushion)
// distortion and the misalignment between lens axis and photo centre. The
// model reprojects photos onto a sphere (equal steps of longitude and
// latitude) or a cylinder, corrects distortion on a flat plane, moves flag and
// sample points with the pixels, maps output points back to the photo, and
// solves the lens from the flags of two or three overlapping photos.
//
// Photo coordinates count y from the bottom (the engine's convention): the
// tilt turns the lens axis upwards for a positive angle. A model is a short-
// lived local: tables are rebuilt for every photo, since they depend on its size.
#pragma once

#include <cstdint>
#include <memory>

#include "core/LensParameters.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "registration/Curves.h"
#include "registration/Geometry.h"
#include "registration/Sampling.h"

namespace rovane {

// Film formats, by the index stored in projects and stock lenses.
enum FilmFormat : int {
  kFilm35mm = 0,
  kFilmApsClassic = 1,
  kFilmApsHd = 2,
  kFilmApsPanorama = 3,
  kFilm6x45 = 4,
  kFilm6x6 = 5,
  kFilm6x7 = 6,
};

// Output surfaces of LayoutCanvas.
enum LensSurface : int {
  kSurfaceSphere = 1,
  kSurfaceCylinder = 2,
  kSurfaceFlat = 3,
};

// Degrees to radians, as every angle the user gives is converted.
constexpr double kDegreesToRadians = 0.01745329252;

class CLensModel {
 public:
  // Without a window: 2000-point tables, no progress messages.
  CLensModel();
  // With a window: 3000-point tables; progress goes to `window` (may be null).
  explicit CLensModel(RunSink* window);
  virtual ~CLensModel();
  CLensModel(const CLensModel&) = delete;
  CLensModel& operator=(const CLensModel&) = delete;

  // The film frame width in mm for a photo of w x h pixels (landscape when
  // w > h; square counts as portrait); also kept in the model.
  double FilmWidth(int format, int w, int h);

  // Builds the forward table F(r) = r (1 + a (r^2 - R^2)), kept rising with
  // slope at least 0.1 and below the line through (1.2 R, 2.4 R), over radii
  // 0 .. 1.8 R, and its inverse resampled to equal steps. False when a table
  // cannot be built.
  bool BuildDistortionTables(double a, double R, int n);
  // Keeps sin and cos of the tilt (radians), f^2 (f in pixels) and sqrt 2.
  void SetTiltFocal(double f, double tilt);
  // p (relative to the photo centre) scaled by F(|p|)/|p|, or (0, 0) at the centre.
  CDPoint MapForward(CDPoint p);
  // The same through the inverse table.
  CDPoint MapInverse(CDPoint p);

  // Quarter turns of point arrays for photos taken in portrait position: -90
  // takes (x, y) to (w - y, x), +90 to (y, h - x); other angles do nothing.
  static void RotatePoints(CDPoint* points, int count, double w, double h, int angle);
  // The same on pixel indices: -90 gives (w - y - 1, x), +90 (y, h - x - 1).
  static void RotateSamplePoints(SamplePoint* samples, int count, int w, int h, int angle);

  // Copies flag points into the model's arrays, moved to the photo centre:
  // kind 2 copies `count` points of a and b, kind 3 `count` of a and c and
  // 2 count of b. Any other kind fails with the unknown-cause status.
  int AllocatePointArrays(const CDPoint* a, const CDPoint* b, const CDPoint* c, int kind, int count, double w,
                          double h);
  const CDPoint* PointArray(int i) const { return m_points[i].get(); }

  // Progress of one output row; a stop request (outside the lens page's fine
  // tuning) acknowledges the stop and returns the sticky stop status.
  int ReportProgress(int stage, int percent);

  // Reprojection onto the sphere (Mode1) and the cylinder (Mode2). The
  // destination is created the source's colour kind and starts white (no
  // data); pixels that no photo pixel reaches stay white. Flags move with the
  // photo (those off the surface become (-1, -1)); sample points move to the
  // nearest pixel and read its value again (value 1000 when off the surface).
  // With `portrait`, the source is turned by -90 degrees before and both
  // images by +90 after. Sets g_warpingActive while it runs.
  int ProjectPhotoMode1(CRasterImage& source, CRasterImage& destination, const LensParameters& lens, int stage,
                        CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount, int bicubic,
                        int portrait);
  int ProjectPhotoMode2(CRasterImage& source, CRasterImage& destination, const LensParameters& lens, int stage,
                        CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount, int bicubic,
                        int portrait);
  // Radial distortion correction on a flat plane.
  int CorrectLensDistortion(CRasterImage& source, CRasterImage& destination, int distortion, int stage, CDPoint* flags,
                            int flagCount, SamplePoint* samples, int sampleCount, int bicubic);

  // Maps output points (pixels of the reprojection of the given kind) back to
  // the photo of w x h pixels. A point whose direction the lens cannot see
  // becomes (-1, -1).
  int LayoutCanvas(int w, int h, const LensParameters& lens, CDPoint* points, int count, int kind, int portrait);

  // The lens, in 35 mm terms, that best explains the flags of two (type 2) or three (type 3)
  // photos taken from one standpoint. `first` and `second` (type 2), or
  // `first`, `second` (2 n points: n partners of the first photo, then n of
  // the third) and `third` (type 3), hold the flags in photo coordinates; at
  // most 7 pairs per neighbouring pair are read. The caller's points are not
  // changed.
  int SolveLensFromFlags(LensParameters& out, const CDPoint* first, const CDPoint* second, const CDPoint* third, int n,
                         int type, int width, int height, int portrait);

  // The set-up of a reprojection for a photo of w x h pixels (after any
  // portrait turn): distortion tables, focal length in pixels, tilt and
  // misalignment. Fails with FailAtImage (stage) for a focal length that is
  // not positive and finite, or when the tables cannot be built.
  int PrepareSurface(int w, int h, const LensParameters& lens, int stage);
  // The set-up of a flat correction: distortion tables only.
  int PrepareCorrection(int w, int h, int distortion, int stage);
  // Output size and origin of the prepared photo on each surface.
  int ProjectBoundsMode1(int& width, int& height, double& ox, double& oy);
  int ProjectBoundsMode2(int& width, int& height, double& ox, double& oy);
  int CorrectionBounds(int& width, int& height, double& ox, double& oy);

  // A photo point (absolute photo coordinates) on the prepared surface, as
  // surface coordinates (u, v); false when it lies off the surface (beyond
  // 90 degrees of longitude on the sphere, 1.3 radians of latitude on the
  // cylinder). Kind 3 maps through the forward table.
  bool PhotoToSurface(int kind, CDPoint photo, CDPoint& surface);
  // Surface coordinates back to absolute photo coordinates, exactly as the
  // pixel loop does; false when the lens cannot see that direction.
  bool SurfaceToPhoto(int kind, CDPoint surface, CDPoint& photo) const;

  int TableSize() const { return m_tableSize; }
  double FocalPixels() const { return m_focal; }
  double DistortionCoefficient() const { return m_a; }
  const CClampedCurve& ForwardTable() const { return m_forward; }
  const CResampledCurve& InverseTable() const { return m_inverse; }

  // The pixel loop's read-only copy of the prepared photo.
  struct Setup;

 private:
  struct SolveContext;

  Setup MakeSetup() const;

  int Reproject(int kind, CRasterImage& source, CRasterImage& destination, const LensParameters& lens, int stage,
                CDPoint* flags, int flagCount, SamplePoint* samples, int sampleCount, int bicubic, int portrait);
  int SurfaceBounds(int kind, int& width, int& height, double& ox, double& oy);
  int ReprojectPixels(int kind, const CRasterImage& source, CRasterImage& destination, double ox, double oy,
                      int bicubic);
  // Photo point relative to the centre, misalignment already removed, to (u, v).
  bool CentredToSurface(int kind, CDPoint p, CDPoint& surface, bool forBounds);
  int FailSetup(int stage);
  // p scaled by curve(|p|)/|p|, or (0, 0) at the centre.
  CDPoint MapRadius(CPointCurve& curve, CDPoint p);
  // The photo size and the distortion tables for `distortion`; false when
  // the tables cannot be built.
  bool SetPhotoDistortion(int w, int h, int distortion);

  // Lens solver steps.
  double SolverError(const SolveContext& c, double f, double t, double mx, double my, const CDPoint* shifts);
  // The error about the mean shifts of the same parameters.
  double SolverSpread(const SolveContext& c, double f, double t, double mx, double my);
  void SolverShifts(const SolveContext& c, double f, double t, double mx, double my, CDPoint* shifts);
  CDPoint SolverToSphere(CDPoint p, double mx, double my);
  void NewtonSteps(const SolveContext& c, double& f, double& t, double mx, double my);
  void PatternSearch(const SolveContext& c, double f, double t, double& mx, double& my, const CDPoint* shifts);
  double FitFactor(const SolveContext& c, bool withMisalignment, double& f, double& t, double& mx, double& my);

  int m_tableSize;
  double m_epsilon = 1e-9;
  double m_pi;
  double m_halfWidth = 0.0;
  double m_halfHeight = 0.0;
  int m_fisheye = 0;
  int m_pointCount = 0;
  int m_photoWidth = 0;
  int m_photoHeight = 0;
  RunSink* m_window = nullptr;
  double m_filmWidth = 0.0;
  double m_radius = 0.0;
  double m_mappedRadius = 0.0;
  double m_r0 = 0.0;
  double m_sinTilt = 0.0;
  double m_cosTilt = 0.0;
  double m_f2 = 0.0;
  double m_sqrt2 = 0.0;
  std::unique_ptr<CDPoint[]> m_points[3];
  ProgressReporter m_progress;
  CResampledCurve m_inverse;
  CClampedCurve m_forward;

  // The prepared photo.
  double m_focal = 0.0;    // pixels
  double m_a = 0.0;        // distortion coefficient
  double m_hOffset = 0.0;  // misalignment, pixels
  double m_vOffset = 0.0;
  int m_stage = 0;
};

}  // namespace rovane
