// The run of a project: the run object that takes the working copy, the
// procedure that drives one run and reports its end, and the controller that
// starts runs on a worker thread or synchronously.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/Project.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "engine/ColorMatcher.h"
#include "engine/RunCanvas.h"
#include "registration/Geometry.h"
#include "registration/Sampling.h"

namespace rovane {

class ImageBitmapProvider;

class CProjectRun {
 public:
  // Takes the working copy: g_runProject := g_project, the preview request
  // moves to the copy, and set-A flags of the copy are flipped to y counted
  // from the bottom.
  explicit CProjectRun(RunSink* sink);
  virtual ~CProjectRun();

  // Runs the working copy by its type; success or failure value.
  int Run();
  // The lens-search progress rule: WM_LENSTUNE_PROGRESS (WM_FINETUNE_PROGRESS
  // while fine tuning) when the value changes or is 0. Always returns 1.
  int ReportProgress(int value);

  RunSink* Sink() const { return m_sink; }
  int FineTuning() const { return m_fineTuning; }
  void SetFineTuning(int on) { m_fineTuning = on; }
  int ResultIsGrey() const { return m_resultIsGrey; }
  // The resulting image of a successful run, handed to the sink at the end.
  void SetResult(std::unique_ptr<CRasterImage> result);
  // The result as a picture of its own.
  std::unique_ptr<CRasterImage> TakeResult();
  // The result as it was left: where the sink takes windows, a canvas with
  // `window` set to the part that is the result; otherwise as TakeResult
  // with `window` the whole picture.
  std::unique_ptr<CRasterImage> TakeResult(ImageWindow& window);
  void SetResultIsGrey(int grey) { m_resultIsGrey = grey; }

  // ------------------------------------------------------------ stitching
  // The run of Image Stitching and Photo Stitching projects (StitchingRun.cpp,
  // AutoPlacement.cpp). Coordinates are canvas pixels with y counted from the
  // bottom; quads[i] is image i's placement on the canvas.
  int RunStitching();
  // Places image `index` from its flags and its neighbour's, and stitches it.
  int PlaceWithFlags(int index, CRasterImage& canvas, std::unique_ptr<CRasterImage>& image, CQuad* quads);
  // Fills quads[index] from the flag pairs of the image and its neighbours;
  // `points` (image index's set-A points 0 to count - 1) are mapped onto the
  // canvas with it.
  int FitQuadFromFlags(const CRasterImage& image, int index, CQuad* quads, CDPoint* points, int count);
  // Makes the canvas hold quads[index]: creates it around image 0, grows it
  // by the overhang of a later image and moves the quads and flags with it.
  int GrowCanvas(CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads);
  // Warps image `index` into the canvas against its left and upper neighbours.
  int StitchOntoNeighbour(CRasterImage& canvas, const CRasterImage& image, const CQuad* quads, ColourTables& tables,
                          int index);
  // Stops the run when a result of `width` x `height` pixels (or, with
  // `atLeast`, more) is larger than the receiver can keep (the sink's size
  // limit): the failure value with the result-size status, naming the size
  // and the limit, at image `number`. Success otherwise.
  int CheckResultSize(double width, double height, bool atLeast, uint32_t number);
  // The same for the box of quads[0] to quads[count - 1].
  int CheckPlacedSize(const CQuad* quads, int count, bool atLeast, uint32_t number);
  // Crops the canvas to the placed images; a failed crop leaves it as it is.
  void CropToContent(CRasterImage& canvas, const CQuad* quads);

  // Automatic placement: matched at the working scale `ws` on the working
  // canvas, refined and rendered at full size.
  int PlaceAutomatic(int index, CRasterImage& canvas, CRasterImage& workingCanvas, std::unique_ptr<CRasterImage>& image,
                     std::unique_ptr<CRasterImage>& workingImage, CQuad* quads, CQuad* workingQuads, double ws);
  int MatchWithNeighbour(const CRasterImage& workingCanvas, const CRasterImage& workingImage, int index,
                         CQuad* workingQuads, const SamplePoint* samples, int count);
  int RefineAndRender(int index, CRasterImage& canvas, std::unique_ptr<CRasterImage>& image, CQuad* quads,
                      const CQuad* workingQuads, double ws);
  void UpdateWorkingQuad(int index, const CQuad* quads, CQuad* workingQuads, double ws);
  int GrowWorkingCanvas(CRasterImage& workingCanvas, const CRasterImage& workingImage, int index, CQuad* workingQuads);
  // After a full automatic run: flags from the overlaps, handed to the sink.
  void DeriveFlagsFromOverlaps(const CQuad* quads);

  // The placements of the last successful stitching run, in the coordinates
  // of its result (after cropping).
  const std::vector<CQuad>& LastPlacements() const { return m_lastPlacements; }

  // ------------------------------------------------------------ other runs
  // The runs of the Lens Wizard (types 2 and 3), Cropping (4) and 360
  // Wrapping (5); success or failure value.
  int RunLensWizard();
  int RunCropping();
  int RunWrapping360();

  // The lens-parameter search on the working copy's first two photos
  // (LensSearch.cpp); it writes the focal length and tilt found into the
  // working copy. FineTuneLens is the lens page's: it takes the photos from
  // `images`, shrinks them and searches in two stages. SearchLensParameters is
  // that two-stage search, SearchLensParametersWizard the Lens Wizard's single
  // stage around the lens solved from the flags.
  int FineTuneLens(ImageBitmapProvider& images);
  // With `pair`, each also gives one scene point on both photos (two points,
  // y from the bottom; (-1, -1) when there is none) for the final stage.
  int SearchLensParameters(CRasterImage& photo1, CRasterImage& photo2, CDPoint* pair = nullptr);
  int SearchLensParametersWizard(CRasterImage& photo1, CRasterImage& photo2, CDPoint* pair = nullptr);

 private:
  // The size of each image as loaded, turned and reduced, before any lens
  // reprojection: flags derived on the canvas are mapped back to it.
  std::vector<CDPoint> m_sourceSizes;
  // FitQuadFromFlags for an image of `width` x `height` pixels.
  int FitQuadFromFlagsSized(int width, int height, int index, CQuad* quads, CDPoint* points, int count);
  // With flags, the result's size follows from the flags and the sources'
  // sizes alone: checked against the sink's limit before anything is drawn,
  // where the records give every size (image 0 is `width0` x `height0`).
  int CheckFlagLayoutSize(int width0, int height0);
  std::vector<CQuad> m_lastPlacements;
  // The stitching canvas's storage: which parts of it read white so far.
  RunCanvas m_canvasRows;
  // Called once the source being placed was reprojected and freed (during
  // a stitching run whose sources are reprojected).
  std::function<void()> m_sourceReprojected;

  RunSink* m_sink;
  int m_fineTuning = 0;
  int m_resultIsGrey = 0;
  int m_lastProgress = -1;
  std::unique_ptr<CRasterImage> m_result;
  // The part of m_result that is the result; empty when all of it is.
  ImageWindow m_resultWindow;
};

// A run of one project type. Returns the success or failure value.
using RunFunction = int (*)(CProjectRun& run);
// Replaces the run of a project type (0 to 5); null restores the built-in one.
void SetRunFunction(int type, RunFunction function);

// Drives a run whose working copy `run` has taken: runs it, sends
// WM_RUN_STOPPED, reports a failure (outside batch mode) or hands the result
// over, and returns 1 after success, or after a failure the status code in
// batch mode and 1 otherwise. Leaves both run-state integers idle.
unsigned RunProjectProcedure(CProjectRun& run);
// Builds the run object on this thread and drives it.
unsigned RunProjectThreadProc(RunSink* sink);

// Starts runs. At most one run is active: a start is refused while a previous
// worker is still alive, even one that is only unwinding after a stop.
class RunController {
 public:
  RunController() = default;
  ~RunController();
  RunController(const RunController&) = delete;
  RunController& operator=(const RunController&) = delete;

  // Makes a thread that runs `body`; throws std::system_error (or
  // std::bad_alloc) when the system refuses one, as std::thread does.
  using ThreadFactory = std::function<std::thread(std::function<void()> body)>;
  // Replaces the way worker threads are made; null restores std::thread.
  void SetThreadFactory(ThreadFactory factory) { m_threadFactory = std::move(factory); }

  // Takes the working copy on the calling thread and runs it on a worker
  // thread at low priority. False when refused (a worker alive, a run state
  // that is not idle, or no project open: the status is left alone) or when
  // no worker could be made (status 20 recorded, for the caller to report).
  // The run state reads "running" only once the worker exists, so a refused
  // worker leaves it idle and the next start possible.
  bool StartAsync(RunSink* sink);
  // Runs the current project on the calling thread; the procedure's result,
  // or 0 when refused.
  unsigned RunSync(RunSink* sink);
  bool IsRunActive() const { return m_workerAlive.load(); }
  // Asks the active run to stop.
  static void RequestStop();
  // Waits for the worker to end.
  void Join();

 private:
  bool CanStart();
  std::thread m_worker;
  std::atomic<bool> m_workerAlive{false};
  // Opened once the run state reads "running": the worker waits for it.
  std::atomic<bool> m_workerMayRun{false};
  ThreadFactory m_threadFactory;
};

// Writes derived flags into `project` when it is still the project the run was
// taken from; returns true when anything was written.
bool ApplyDerivedFlags(CProject& project, const DerivedFlags& flags);

}  // namespace rovane
