// The lens-parameter search: the focal length and tilt of a camera from its
// first two photos. For every candidate of a grid both photos are reprojected
// onto the sphere, the second is laid onto the first at a few small offsets
// around a first estimate of its place, and the candidate whose overlapping
// pixels correlate best wins. The search works on the working copy
// g_runProject and writes its result there; its entries are methods of the
// run object (CProjectRun::FineTuneLens, SearchLensParameters and
// SearchLensParametersWizard), which reports its progress.
//
// Photos of a column arrangement are turned by -90 degrees for each
// reprojection and back after it, so the search takes them as non-const.
#pragma once

#include <memory>
#include <vector>

#include "core/RasterImage.h"
#include "engine/ProjectRun.h"

namespace rovane {

// Where the lens fine tuning finds the photos of the project's images: the
// GUI hands over the open windows' bitmaps, loading the others.
class ImageBitmapProvider {
 public:
  virtual ~ImageBitmapProvider();
  // The bitmap of image `index` of the project's list: either borrowed (an
  // open window's, which the caller must not free) or loaded into `owned` for
  // the caller. Null when there is none (no such image, or it cannot be read).
  virtual const CRasterImage* GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) = 0;
};

// Without windows: each image is loaded from the working copy's record, with
// the path and load size a run uses, and turned by minus the project rotation.
class WorkingCopyBitmaps : public ImageBitmapProvider {
 public:
  const CRasterImage* GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) override;
};

// The grid of one evaluation: half-extents of the offset search (pixels) and
// of the rotation search (radians), the tilt range (degrees) and the focal
// range (mm); each range runs from its low value while below its high one.
struct LensSearchRanges {
  double offsetX = 0.0;
  double offsetY = 0.0;
  double rotation = 0.0;
  double tiltLow = 0.0, tiltHigh = 0.0, tiltStep = 1.0;
  double focalLow = 0.0, focalHigh = 0.0, focalStep = 1.0;
  int pass = 1;  // 1 or 2, for progress
};

// The grids of the two-stage search (from the lens in 35 mm terms; arrangement
// 0 row, 1 column) and of the Lens Wizard's single stage.
LensSearchRanges LensSearchStage1(double focal, double tilt, int fisheye, int arrangement);
LensSearchRanges LensSearchStage2(double focal, double tilt, int fisheye, int arrangement);
LensSearchRanges LensSearchWizardStage(double focal, double tilt, int fisheye);
// The values low, low + step, ... below high, as the search visits them.
std::vector<double> LensSearchSteps(double low, double high, double step);

// The final stage of both searches: the working copy's focal length and tilt
// (the grid's result) are refined by their score over the whole overlap of
// the two photos (as stored, at any size), with `pair` one scene point on
// both (y from the bottom). The lens kept is the best scored of the start
// lens, the grid's result and the refined one: never worse than the start.
void RefineLensOverWholeOverlap(const CRasterImage& photo1, const CRasterImage& photo2, const CDPoint pair[2],
                                double startFocal, double startTilt);

// The lens page's "Lens fine tuning" on the current project: refused with
// status 32 while a run is active, since it rewrites the working copy that a
// run reads. Otherwise takes the working copy, lets the lens model's progress
// run outside a run, and calls CProjectRun::FineTuneLens; after success the
// working copy holds the new focal length and tilt.
int RunLensFineTuning(const RunController& controller, RunSink* window, ImageBitmapProvider& images);

}  // namespace rovane
