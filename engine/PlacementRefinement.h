// The last step of automatic placement: the matcher's placement of an image,
// found from a few hundred samples along one edge, is refined over the whole
// overlap with everything already on the canvas, so that a small turn is not
// taken for a shift and no step shows along the seams.
#pragma once

#include "core/RasterImage.h"
#include "registration/Geometry.h"

namespace rovane {

// The grey level the placement's measures read from a stored B, G, R pixel.
inline int PlacementGrey(const uint8_t* bgr) { return (29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2] + 128) >> 8; }

// How far a refinement may take a placement from where the matcher put it.
struct RefinementWindow {
  double maxShift = 1.0;  // pixels the overlap may move
  bool turn = false;      // whether the turn is refined at all
  double maxTurn = 0.0;   // the largest turn (radians, either way) it may end at
  // Without `turn`: the largest turn (radians, either way) tried beside the
  // shift once the shift is refined, taken only when it correlates clearly
  // better; 0 tries none.
  double trialTurn = 0.0;
};

// What a refinement found, for the tests and the benchmarks.
struct RefinementOutcome {
  bool accepted = false;
  double startScore = 0.0;  // the local correlation of the placement given
  double endScore = 0.0;    // and of the refined one (0 when none was reached)
  // Whether a turn tried beside the shift was taken; the scores are then
  // those of the shift-only placement and of the turned one.
  bool turned = false;
};

// Refines `quad`, the rigid placement of `image` on `canvas` (corner 0 at the
// image's (0, 0), as the matcher writes it), by Gauss-Newton steps on the
// locally normalised correlation of the image with the canvas over their whole
// overlap, coarse to fine. White pixels on either side hold no data and are
// left out; each pixel counts by the strength of its gradient, so that flat
// regions do not pull. The refined placement replaces `quad` only when it
// correlates better, stays inside `window` and the overlap has texture enough
// to tell; otherwise `quad` is left as it was. Never fails; the result does
// not depend on the thread count.
RefinementOutcome RefinePlacement(const CRasterImage& canvas, const CRasterImage& image, CQuad& quad,
                                  const RefinementWindow& window);

// Whether a turn tried beside the shift is taken, from the local correlation
// of the turned placement and of the level one: it must win back a clear
// share (a fifth) of what the level one lacks of a perfect match, and more
// than a turn fitted to noise alone gains (five thousandths). Both must hold.
bool TurnEarnsItsPlace(double turnedScore, double levelScore);

// How far outside the box of `quad` a refinement of `image` placed there
// with `window` may read the canvas: its levels cover the window's shifts
// and turns around the placement, and a turn tried beside the shift starts
// from where the shift took it.
double RefinementReach(const CRasterImage& image, const RefinementWindow& window);

// The window of an automatic run's refinement: what the working-scale search
// leaves open, a step of its grid on either side of its match with the
// full-size search between (3 / ws pixels, at least 2), and the project's
// rotation limit; no turn with "align images", as the run's own searches. Photos,
// whose searches look for no turn, have one of up to 2 degrees (at most the
// rotation limit) tried beside the shift: hand-held photos are rarely level.
RefinementWindow AutomaticRefinementWindow(double ws);

}  // namespace rovane
