// Pieces of the stitching run that are not steps of the run object: the
// settings it reads (limited to what the dialogs allow, since a project file
// can hold any value), the scale rule, the preview reduction, the flag
// pairing table and the neighbour searches shared with the lens search.
#pragma once

#include "core/Project.h"
#include "core/RasterImage.h"
#include "engine/ColorMatcher.h"
#include "registration/Geometry.h"
#include "registration/Sampling.h"

namespace rovane {

class RunCanvas;

// The automatic-placement values a run reads, each limited to the range of
// its settings dialog (the option table).
struct StitchSettings {
  int resolution = IntOptionDefault(Option::kResolution);
  int overlapFrom = IntOptionDefault(Option::kOverlapFrom);                // percent
  int overlapTo = IntOptionDefault(Option::kOverlapTo);                    // percent
  int perpendicular = IntOptionDefault(Option::kPerpendicular);            // percent (Image Stitching)
  int perpendicularPhoto = IntOptionDefault(Option::kPerpendicularPhoto);  // percent (Photo Stitching)
  double rotationLimit = RealOptionDefault(Option::kRotationLimit);        // degrees

  static StitchSettings From(const CProject& project);
};

// The scale at which the larger side of a width x height first image becomes
// 15 r^2 + 315 pixels (r the resolution, 1..5), never above 1.
double StitchingScale(int resolution, int width, int height);
// The half-width of the full-size refinement search, in pixels, after a match
// at working scale `ws`.
int RefineSearchRadius(double ws);

// Resizes `image` by `scale` (area averaging) and scales the record's set-A
// flags and size with it.
int ReduceImageAndFlags(CRasterImage& image, CImage& record, double scale);

// One flag pair of a placement: point `flag` of the image at list index
// `neighbour` with the same point of the image being placed.
struct FlagPair {
  int neighbour = 0;
  int flag = 0;
};

// The flag pairs that place image `index` of `project`: 1 to 3 pairs, and
// `synthesised` when the fit is to add a second pair (the first moved by 100
// pixels) because the project asks for one flag per pair. Fails with the
// unknown cause at the image's number when a neighbour is missing or the
// project type is not placed by flags.
int SelectFlagPairs(const CProject& project, int index, FlagPair* pairs, int& pairCount, bool& synthesised);

// The list indices of the left and upper neighbours that image `index` is
// blended against; fails with the unknown cause when the image above is missing.
int BlendNeighbours(const CProject& project, int index, int& left, int& upper);

// StitchOntoNeighbour with a renderer that sends no progress (the working canvas).
int StitchOntoNeighbourNoWindow(CRasterImage& canvas, const CRasterImage& image, const CQuad* quads,
                                ColourTables& tables, int index);

// The full-size search around the working-scale placement: fills quads[index].
// With `storage` the part of the canvas the search can reach is made to read
// white first, where nothing was drawn.
int RefineWithNeighbour(CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads,
                        const SamplePoint* samples, int count, const CQuad* workingQuads, double ws,
                        RunCanvas* storage = nullptr);

// The working-scale neighbour search for the lens search: row or column by
// the arrangement, the previous image as the neighbour, no turn, and the
// samples taken as they are.
int MatchWithNeighbourForLensSearch(const CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads,
                                    const SamplePoint* samples, int count);

}  // namespace rovane
