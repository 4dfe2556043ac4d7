// Draws one placed source image into the canvas of a run. Every canvas pixel
// of the image's quadrilateral is mapped back into the source through one
// affine map (coordinates kept to a thousandth of a pixel), the source is
// sampled there (nearest pixel or bicubic), the colour tables are applied and
// the pixel is written, or mixed with what the canvas holds along the seam
// with the image's left or upper neighbour.
//
// Pure white is no data: the canvas starts white, and a pixel the renderer
// writes is never pure white (254 grey, or white with its red byte at 254).
// Rows are processed on all cores; each canvas pixel depends only on the
// source and on that same canvas pixel, so the result is the same for any
// thread count. Progress and the stop test stay on the calling thread.
#pragma once

#include "core/ImageGrid.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "engine/ColorMatcher.h"
#include "registration/Geometry.h"

namespace rovane {

class CMosaicRenderer {
 public:
  CMosaicRenderer();
  // Progress goes to `window` as WM_RUN_PROGRESS (stage, percent).
  explicit CMosaicRenderer(RunSink* window);
  virtual ~CMosaicRenderer();

  // Draws `source` at `quad` (canvas coordinates) against the neighbours
  // `sides` names (the run's choice, BlendSidesOf): none plainly (the tables
  // become the identity), else blended along the left seam, the upper seam or
  // both. A quad reaching outside the canvas fails with the unknown cause at
  // the image number. `noDataFlag`: white source pixels hold no data and leave
  // the canvas as it is. `antiAliasing`: bicubic sampling, else nearest.
  int WarpImage(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad, const CQuad& leftQuad,
                const CQuad& aboveQuad, double blendFraction, ColourTables& tables, unsigned imageNumber,
                int noDataFlag, int antiAliasing, BlendSides sides);

  // Overwrites the canvas inside `quad` with the part `sourceQuad` of the
  // source (source pixels). The tables take effect towards the right end of
  // the image; when the source reaches beyond `sourceQuad` on either side (a
  // 360-degree panorama), the two ends are blended with the content found
  // one image width away, over a share `blendFraction` of that margin.
  int WarpImagePlain(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad, const CQuad& sourceQuad,
                     double blendFraction, const ColourTables& tables, unsigned stage, int noDataFlag,
                     int antiAliasing);

  // The blending warps: the new image replaces the canvas beyond a blend zone
  // found by the blend analysis along its seam with the neighbour, and is
  // mixed with it inside the zone. blendFraction 0 neither analyses nor mixes.
  // The colour tables act fully at the image's edge on the neighbour's side
  // and fade out across the overlap, up to where the neighbour ends.
  int WarpImageBlendLeft(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad, const CQuad& leftQuad,
                         double blendFraction, const ColourTables& tables, unsigned imageNumber, int noDataFlag,
                         int antiAliasing);
  int WarpImageBlendAbove(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad, const CQuad& aboveQuad,
                          double blendFraction, const ColourTables& tables, unsigned imageNumber, int noDataFlag,
                          int antiAliasing);
  int WarpImageBlendBoth(CRasterImage& canvas, const CRasterImage& source, const CQuad& quad, const CQuad& leftQuad,
                         const CQuad& aboveQuad, double blendFraction, const ColourTables& tables, unsigned imageNumber,
                         int noDataFlag, int antiAliasing);

  // 1 to go on, or the failure value (stop status at `stage`) after a stop request.
  int ReportProgress(int stage, int percent);

 private:
  enum class Neighbours { Left, Above, Both };
  int WarpBlend(Neighbours neighbours, CRasterImage& canvas, const CRasterImage& source, const CQuad& quad,
                const CQuad& leftQuad, const CQuad& aboveQuad, double blendFraction, const ColourTables& tables,
                unsigned imageNumber, int noDataFlag, int antiAliasing);

  ProgressReporter m_progress;
};

// Limited to 0..1, not a number giving 0.
inline double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

// The blend zone of one seam, per band along it: centre, start and end across
// the seam, in source pixels.
struct BandTable {
  int count = 1;
  double length = 0.0;
  double centre[40] = {};
  double start[40] = {};
  double end[40] = {};

  // The seam ramp at position a along the seam and b across it: 0 up to the
  // zone's start, 1 from its end, linear between. Between two band centres
  // the ramps of the two bands are mixed linearly; before the first centre and
  // after the last the nearest band's ramp applies alone.
  double Ramp(double a, double b) const;
  // The two bands whose ramps mix at position a (the same band twice where
  // one applies alone). Along a run of positions that only grow (or only
  // shrink) the bands change only where they differ at the two ends.
  void Bands(double a, int& i0, int& i1) const;
  // Ramp with the bands already found for a. Inline: the blend rows call it
  // for every pixel of an overlap.
  double RampIn(double a, double b, int i0, int i1) const {
    const double r0 = (b - start[i0]) / (end[i0] - start[i0]);
    double u = r0;
    if (i0 != i1) {
      const double r1 = (b - start[i1]) / (end[i1] - start[i1]);
      u = ((a - centre[i0]) / length) * r1 + ((centre[i1] - a) / length) * r0;
    }
    return Clamp01(u);
  }
  // A band value (start or end of the zone) at position a, mixed between the
  // bands found for a as the ramps are.
  double Between(const double* values, double a, int i0, int i1) const {
    if (i0 == i1) return values[i0];
    return ((a - centre[i0]) / length) * values[i1] + ((centre[i1] - a) / length) * values[i0];
  }
};

}  // namespace rovane
