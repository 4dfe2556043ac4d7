// Finds where one image lies on another without flags. Sample points taken
// from the moving image are mapped through a rigid map (a turn about the
// moving image's centre point and a shift that puts that point at (x, y) of
// the reference image); the map under which the reference pixels at the
// mapped positions correlate best with the samples wins. A whole-pixel pass
// is followed by a sub-pixel pass around its best result.
//
// Positions count y from the bottom of the images (the engine's convention).
#pragma once

#include <cstdint>

#include "core/RasterImage.h"
#include "core/RunState.h"
#include "registration/Geometry.h"
#include "registration/Sampling.h"

namespace rovane {

// The signed squared correlation of the pairs (a_i, b_i) whose a_i is not
// `excluded`: cov^2 / (var_a var_b), negated when cov <= 0; 1 when both
// variances are 0 and 0 when only one is. `count` holds the number of pairs
// on entry and the number used on return.
double CorrelationScore(const int* a, const int* b, int& count, int excluded);

class CImageMatcher {
 public:
  // Without a progress window: no messages, the stop test still applies.
  CImageMatcher();
  // Progress and the stop notice go to `sink` (null: none).
  explicit CImageMatcher(RunSink* sink);
  virtual ~CImageMatcher();

  // Places `moving` on `reference`: searches shifts of the centre point around
  // `startPosition` (x from -xRangeBelow to +xRangeAbove, y from -yRangeBelow
  // to +yRangeAbove) and turns within +-angleRangeDegrees of `startAngle`
  // (radians). `result` receives the moving image's corners (0,0), (W,0),
  // (0,H), (W,H) in reference coordinates, rounded to a thousandth. Fails with
  // status 27 at `imageNumber` when no position keeps more than a third of the
  // samples on the reference, or with the stop status when a stop is requested
  // during the whole-pixel pass.
  int MatchImages(const CRasterImage& reference, const CRasterImage& moving, CDPoint startPosition, CDPoint centrePoint,
                  double startAngle, int xRangeBelow, int xRangeAbove, int yRangeAbove, int yRangeBelow,
                  double angleRangeDegrees, CQuad& result, const SamplePoint* samples, int sampleCount,
                  int imageNumber);

  // The Flag Assistant's search: the best position of `centrePoint` (the
  // partner flag) near `startPosition` (the dropped flag) on `reference`.
  // `secondImage` is not read. Variant 1 treats white as no data, variant 0
  // reads white as an ordinary value. Progress goes out as
  // WM_FLAGASSIST_PROGRESS with (imageNumber << 16 | flagNumber); a stop
  // request is not looked at. Fails with status 14 (27 for flag number 0).
  int MatchAroundFlag(const CRasterImage& reference, const CRasterImage& secondImage, CDPoint startPosition,
                      CDPoint centrePoint, int xRangeBelow, int xRangeAbove, int yRangeAbove, int yRangeBelow,
                      double angleRangeDegrees, CDPoint& result, const SamplePoint* samples, int sampleCount,
                      int imageNumber, int flagNumber, int variant);

  // The correlation score (the signed squared correlation) of the position
  // the last search kept; -1 when it kept none.
  double BestScore() const { return m_bestScore; }

  // The rigid map of a shift (x, y) and angle theta about the centre point.
  static AffineMap RigidMap(double x, double y, double theta, CDPoint centre);
  // The angle range in radians, kept to 1e-5.
  static double AngleRangeRadians(double degrees);

 private:
  enum class SearchResult { kFound, kNotFound, kFailed };
  struct Best {
    double x = 0.0, y = 0.0, angle = 0.0;
    double score = -1.0;
  };
  // One pass over the search space held in the fields.
  SearchResult Search(const CRasterImage& reference, const SamplePoint* samples, int sampleCount, bool subPixel,
                      bool whiteIsNoData, Best& best);
  int Fail();
  void SetRanges(double xBelow, double xAbove, double yAbove, double yBelow);

  RunSink* m_sink = nullptr;
  ProgressReporter m_progress{nullptr, WM_MATCH_PROGRESS};
  int m_stage = 0;
  int m_secondId = 0;
  int m_assistantMode = 0;
  double m_startX = 0.0, m_startY = 0.0;
  double m_centreX = 0.0, m_centreY = 0.0;
  double m_startAngle = 0.0;
  double m_angleStep = 0.0, m_angleHalfRange = 0.0, m_translationStep = 1.0;
  double m_xRangeBelow = 0.0, m_xRangeAbove = 0.0, m_yRangeAbove = 0.0, m_yRangeBelow = 0.0;
  double m_bestScore = -1.0;
};

}  // namespace rovane
