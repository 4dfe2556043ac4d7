// Whether an automatic placement can be trusted. The matcher keeps its best
// score whatever it is: a blank page, or a photo that shares nothing with its
// neighbour, still has a best position. A placement counts only when the
// image, where it was put, looks like what the canvas already holds there,
// over an overlap with texture enough for that likeness to mean something.
#pragma once

#include "core/RasterImage.h"
#include "registration/Geometry.h"

namespace rovane {

struct PlacementTrust {
  // The correlation of the image with the canvas over their overlap: the
  // mean, weighted by their points, of the correlations of its textured
  // blocks, each side's plane taken away; 0 when none has texture.
  double score = 0.0;
  // The share of the overlap's blocks (by points) that have texture on both
  // sides; 0 when there is no overlap.
  double texturedShare = 0.0;
  int blocks = 0;  // textured blocks
};

// A placement is trusted from these values on. Measured true placements of
// scans and photos score 0.86 and more, false ones (a blank page, a photo
// that overlaps nothing, photos out of order) 0.56 and less.
constexpr double kMinTrustScore = 0.65;
constexpr double kMinTexturedShare = 0.05;

// Measures `image` placed by `quad` (corner 0 at the image's (0, 0), y from the
// bottom, as the matcher writes it) against the canvas. White pixels on
// either side hold no data and are left out. Reads only the canvas within
// the box of `quad`.
PlacementTrust MeasurePlacementTrust(const CRasterImage& canvas, const CRasterImage& image, const CQuad& quad);

inline bool IsTrusted(const PlacementTrust& t) {
  return t.score >= kMinTrustScore && t.texturedShare >= kMinTexturedShare;
}

}  // namespace rovane
