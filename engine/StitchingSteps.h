// Steps shared by placing with flags and automatic placement, within the
// engine only.
#pragma once

#include <memory>

#include "core/Project.h"
#include "core/RasterImage.h"
#include "engine/ColorMatcher.h"
#include "engine/RunCanvas.h"
#include "registration/Geometry.h"
#include "registration/LensModel.h"
#include "registration/Sampling.h"

namespace rovane {

// The list index of the image numbered 100 less than image `index` (the one
// above it in Image Stitching), or -1 when there is none before it.
int AboveNeighbour(const CProject& project, int index);

// Photo Stitching onto the sphere or the cylinder, or Image Stitching with a
// distortion correction: reprojects `image` (replaced by the result) and
// carries the points and samples with it. Nothing to do otherwise.
int ReprojectForPlacement(CLensModel& lens, std::unique_ptr<CRasterImage>& image, uint32_t number, CDPoint* points,
                          int pointCount, SamplePoint* samples, int sampleCount, int bicubic);
// Whether the run's sources are reprojected as above.
bool SourcesReprojected(const CProject& project);

// The colour tables of a new image against the canvas: identity for the first
// image or without automatic colours, and identity again when the colours
// cannot be matched (that status is passed over).
int ColourTablesForImage(CColorMatcher& matcher, ColourTables& tables, const CRasterImage& canvas,
                         const CRasterImage& image, const CQuad& quad, uint32_t number);

// Rows and columns of the project's layout as the canvas margins count them;
// returns the image count.
int LayoutCounts(const CProject& project, int& rows, int& columns);

// Enlarges the canvas so that `quad` lies inside it with a pixel to spare;
// `shift` receives the growth on the left and at the bottom (y = 0), by which
// everything already placed moves. With `storage` the canvas grows in place
// through it.
int GrowByOverhang(CRasterImage& canvas, const CQuad& quad, CDPoint& shift, RunCanvas* storage = nullptr);

}  // namespace rovane
