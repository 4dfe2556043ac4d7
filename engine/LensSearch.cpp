#include "engine/LensSearch.h"

#include <algorithm>
#include <cmath>

#include "core/ErrorStatus.h"
#include "engine/StitchingRun.h"
#include "registration/ImageMatcher.h"
#include "registration/LensModel.h"
#include "registration/LinearSolver.h"
#include "registration/Sampling.h"

namespace rovane {

namespace {

constexpr int kNoValue = 1000;
// Room for sample points in each form of the evaluator.
constexpr int kFineTuningSampleRoom = 520;
constexpr int kWizardSamples = 600;

// The side to which photos are shrunk for the search, and the sample count,
// at a resolution setting (1 to 5; a project file may hold any value).
double WorkingSide(int resolution) {
  const double r = ClampedResolution(resolution);
  return 15.0 * r * r + 315.0;
}

double LowestFocal(int fisheye, double fisheyeLimit) { return fisheye ? fisheyeLimit : 13.5; }

// The grid around a lens: focal lengths from `below` to `above` steps of
// focal / `parts` either side (not under the lowest focal length the lens
// type allows), tilts within `tiltReach` degrees either side in steps of
// `tiltStep` (not beyond 75 degrees). The upper ends take a hair more so
// that the last step is visited.
LensSearchRanges RangesAround(double focal, double tilt, double parts, double below, double above, double lowestFocal,
                              double tiltReach, double tiltStep) {
  LensSearchRanges r;
  const double g = focal / parts;
  r.focalLow = std::max(focal - below * g, lowestFocal);
  r.focalHigh = focal + above * g + 1e-6;
  r.focalStep = g;
  r.tiltLow = std::max(tilt - tiltReach, -75.0);
  r.tiltHigh = std::min(tilt + tiltReach, 75.0) + 1e-6;
  r.tiltStep = tiltStep;
  return r;
}

// Where the second photo's reprojection lies on the first's at the lens the
// search starts from.
struct FirstEstimate {
  CDPoint centre;    // of the second reprojection's quadrilateral
  double angle = 0;  // of its top edge
  double step = 0;   // rotation step: two pixels at the end of the top edge
  int width = 0;     // the first reprojection's size
  int height = 0;
};

struct LensValues {
  LensParameters lens;  // focal length and tilt are the search's
  int portrait;
};

LensValues WorkingCopyLens() {
  const CProject& p = g_runProject;
  return {p.Lens(), p.m_arrangement == 1};
}

// One evaluator run: both forms share everything but the sample count and
// the first estimate.
class LensSearchEvaluator {
 public:
  LensSearchEvaluator(CProjectRun& run, CRasterImage& photo1, CRasterImage& photo2, int sampleCount)
      : m_run(run), m_photo1(photo1), m_photo2(photo2), m_lens(WorkingCopyLens()), m_room(sampleCount) {}

  // Lays out the sample points on the second photo; fails with status 31
  // when too few fall on it.
  int LayOutSamples() {
    m_original.assign(static_cast<size_t>(m_room), SamplePoint{});
    m_count = m_room;
    if (LayoutLensSearchSamples(m_photo2, g_runProject.m_arrangement == 0 ? OverlapSide::kLeft : OverlapSide::kAbove,
                                m_original.data(), m_count) != g_errorStatus.SuccessValue())
      return g_errorStatus.FailureValue();
    m_samples = m_original;
    return g_errorStatus.SuccessValue();
  }

  // The fine-tuning form: the second reprojection matched automatically.
  int EstimateByMatching() {
    CRasterImage a, b;
    if (Reproject(m_photo1, a, g_runProject.m_focalLength, g_runProject.m_tilt, 0, nullptr, false) != 1 ||
        Reproject(m_photo2, b, g_runProject.m_focalLength, g_runProject.m_tilt, 1, nullptr, true) != 1) {
      return g_errorStatus.FailAtImage(0);
    }
    CQuad quads[2];
    quads[0] = CQuad::FromSize(a.Width(), a.Height());
    if (MatchWithNeighbourForLensSearch(a, b, 1, quads, m_samples.data(), m_count) != g_errorStatus.SuccessValue())
      return g_errorStatus.FailAtImage(0);
    Remember(quads[1], a);
    return g_errorStatus.SuccessValue();
  }

  // The Lens Wizard form: the second reprojection placed by the flag pair the
  // user put on both photos (flag 0, or flag 4 with three photos), carried
  // through both reprojections.
  int EstimateFromFlags() {
    const int k = g_runProject.m_type == kTypeLensWizard3 ? 4 : 0;
    const CImage* record1 = g_runProject.GetImage(0);
    const CImage* record2 = g_runProject.GetImage(1);
    if (!record1 || !record2) return g_errorStatus.FailAtImage(0);
    CDPoint flag1 = record1->GetFlagA(k), flag2 = record2->GetFlagA(k);
    CRasterImage a, b;
    if (Reproject(m_photo1, a, g_runProject.m_focalLength, g_runProject.m_tilt, 0, &flag1, false, true) != 1 ||
        Reproject(m_photo2, b, g_runProject.m_focalLength, g_runProject.m_tilt, 1, &flag2, true, true) != 1) {
      return g_errorStatus.FailAtImage(0);
    }
    // One pair: a shift that puts the second photo's flag on the first's.
    const CDPoint targets[2] = {flag1, flag1 + CDPoint(0, 100)};
    const CDPoint sources[2] = {flag2, flag2 + CDPoint(0, 100)};
    CQuad quad;
    if (FitQuadFromPointPairs(b.Width(), b.Height(), targets, sources, 1, static_cast<int>(record2->m_number), quad,
                              nullptr, 0) != g_errorStatus.SuccessValue()) {
      return g_errorStatus.FailAtImage(0);
    }
    Remember(quad, a);
    return g_errorStatus.SuccessValue();
  }

  // The grid: every focal length and tilt of `ranges`, scored at the offsets
  // around the first estimate. The best candidate with more than a third of
  // the samples overlapping wins; none fails with the unknown cause.
  int Search(const LensSearchRanges& r, double& bestFocal, double& bestTilt, double& bestScore) {
    double best = -1.0;
    std::vector<int> a(static_cast<size_t>(m_count)), b(static_cast<size_t>(m_count));
    for (double focal = r.focalLow; focal < r.focalHigh; focal += r.focalStep) {
      for (double tilt = r.tiltLow; tilt < r.tiltHigh; tilt += r.tiltStep) {
        if (r.pass != 0) {
          const double done = (focal - r.focalLow) + r.focalStep * (tilt - r.tiltLow) / (r.tiltHigh - r.tiltLow);
          const double percent = 50.0 * (r.pass - 1) + 50.0 * done / (r.focalHigh - r.focalLow + r.focalStep);
          m_run.ReportProgress(static_cast<int>(std::trunc(percent)));
        }
        CRasterImage imageA, imageB;
        if (Reproject(m_photo1, imageA, focal, tilt, 0, nullptr, false) != 1 ||
            Reproject(m_photo2, imageB, focal, tilt, 1, nullptr, true) != 1) {
          return g_errorStatus.FailAtImage(0);
        }
        const double score = BestPlacement(imageA, imageB, r, a, b, best);
        if (score > best) {
          best = score;
          bestFocal = focal;
          bestTilt = tilt;
        }
      }
    }
    if (best == -1.0) return g_errorStatus.FailUnknown(0);
    bestScore = best;
    return g_errorStatus.Succeed();
  }

 private:
  // Reprojects `photo` onto the sphere at the given focal length and tilt
  // with the working copy's other lens values; the second photo carries the
  // sample points, restored to their places on the photo first.
  int Reproject(CRasterImage& photo, CRasterImage& out, double focal, double tilt, int stage, CDPoint* flag,
                bool withSamples, bool bicubic = false) {
    if (withSamples) std::copy(m_original.begin(), m_original.begin() + m_count, m_samples.begin());
    CLensModel model;
    LensParameters lens = m_lens.lens;
    lens.focalLength = focal;
    lens.tilt = tilt;
    return model.ProjectPhotoMode1(photo, out, lens, stage, flag, flag ? 1 : 0,
                                   withSamples ? m_samples.data() : nullptr, withSamples ? m_count : 0, bicubic ? 1 : 0,
                                   m_lens.portrait);
  }

  void Remember(const CQuad& quad, const CRasterImage& first) {
    m_first.width = first.Width();
    m_first.height = first.Height();
    m_first.centre = quad.Centre();
    m_first.angle = std::atan2(quad.p[1].y - quad.p[0].y, quad.p[1].x - quad.p[0].x);
    m_first.step = std::atan2(2.0, Distance(quad.p[0], quad.p[1]));
  }

  // The best score of the second reprojection B laid onto the first A at the
  // offsets and turns of `r` around the first estimate, scaled to A's size;
  // only placements with more than a third of the samples on A count, so
  // that the result is -1 when none does (or none beats `best`).
  double BestPlacement(const CRasterImage& imageA, const CRasterImage& imageB, const LensSearchRanges& r,
                       std::vector<int>& a, std::vector<int>& b, double best) const {
    const double widthA = imageA.Width(), heightA = imageA.Height();
    const double halfB_x = imageB.Width() / 2, halfB_y = imageB.Height() / 2;
    const double baseX = m_first.centre.x * widthA / m_first.width;
    const double baseY = m_first.centre.y * heightA / m_first.height;
    const int ex = static_cast<int>(r.offsetX), ey = static_cast<int>(r.offsetY);
    const double minUsed = 0.33 * m_room;
    const int noData = NoDataValue(imageA);
    double result = -1.0;
    for (int dx = -ex; dx <= ex; ++dx) {
      for (int dy = -ey; dy <= ey; ++dy) {
        for (double angle = m_first.angle - r.rotation; angle <= m_first.angle + r.rotation + 1e-12;
             angle += m_first.step) {
          const double c = std::cos(angle), s = std::sin(angle);
          const double cx = baseX + dx, cy = baseY + dy;
          int n = 0;
          for (int i = 0; i < m_count; ++i) {
            const SamplePoint& p = m_samples[static_cast<size_t>(i)];
            // Neither side's white (no data) is part of the picture.
            if (p.value == kNoValue || p.value == noData) continue;
            const double x = RoundToThousandth(c * (p.x - halfB_x) - s * (p.y - halfB_y) + cx);
            const double y = RoundToThousandth(s * (p.x - halfB_x) + c * (p.y - halfB_y) + cy);
            if (!(x > 0 && x < widthA && y > 0 && y < heightA)) continue;
            const int value = PixelValueFromBottom(imageA, static_cast<int>(x), static_cast<int>(y));
            if (value == noData) continue;
            a[static_cast<size_t>(n)] = value;
            b[static_cast<size_t>(n)] = p.value;
            ++n;
          }
          int used = n;
          const double score = CorrelationScore(a.data(), b.data(), used, kNoValue);
          if (score > std::max(best, result) && used > minUsed) result = score;
          if (r.rotation == 0.0) break;
        }
      }
    }
    return result;
  }

  CProjectRun& m_run;
  CRasterImage& m_photo1;
  CRasterImage& m_photo2;
  LensValues m_lens;
  int m_room;
  int m_count = 0;
  std::vector<SamplePoint> m_original;
  std::vector<SamplePoint> m_samples;
  FirstEstimate m_first;
};

// Sets the working copy's lens for the duration of a search and puts back
// what the search does not replace.
struct SavedLens {
  int filmFormat = g_runProject.m_filmFormat;
  double focalLength = g_runProject.m_focalLength;
  double tilt = g_runProject.m_tilt;
  void Restore() const {
    g_runProject.m_filmFormat = filmFormat;
    g_runProject.m_focalLength = focalLength;
    g_runProject.m_tilt = tilt;
  }
};

}  // namespace

ImageBitmapProvider::~ImageBitmapProvider() = default;

const CRasterImage* WorkingCopyBitmaps::GetImageBitmap(int index, std::unique_ptr<CRasterImage>& owned) {
  const CImage* record = g_runProject.GetImage(index);
  if (!record) return nullptr;
  auto bitmap = std::make_unique<CRasterImage>();
  if (bitmap->LoadFromFile(record->m_path, static_cast<uint32_t>(record->m_number), record->LoadWidth(),
                           record->LoadHeight(), 0, false) != g_errorStatus.SuccessValue() ||
      bitmap->Rotate(-g_runProject.m_imageRotation) != g_errorStatus.SuccessValue()) {
    return nullptr;
  }
  owned = std::move(bitmap);
  return owned.get();
}

LensSearchRanges LensSearchStage1(double focal, double tilt, int fisheye, int arrangement) {
  LensSearchRanges r = RangesAround(focal, tilt, 12.0, 1.0, 3.0, LowestFocal(fisheye, 15.0), 9.0, 3.0);
  r.offsetX = arrangement == 1 ? 2 : 5;
  r.offsetY = arrangement == 1 ? 5 : 2;
  r.pass = 1;
  return r;
}

LensSearchRanges LensSearchStage2(double focal, double tilt, int fisheye, int arrangement) {
  LensSearchRanges r = RangesAround(focal, tilt, 32.0, 2.0, 2.0, LowestFocal(fisheye, 15.0), 2.0, 1.0);
  r.offsetX = arrangement == 1 ? 1 : 2;
  r.offsetY = arrangement == 1 ? 2 : 1;
  r.pass = 2;
  return r;
}

LensSearchRanges LensSearchWizardStage(double focal, double tilt, int fisheye) {
  LensSearchRanges r = RangesAround(focal, tilt, 32.0, 2.0, 2.0, LowestFocal(fisheye, 14.5), 2.0, 1.0);
  r.offsetX = 3;
  r.offsetY = 3;
  r.pass = 1;
  return r;
}

std::vector<double> LensSearchSteps(double low, double high, double step) {
  std::vector<double> values;
  if (!(step > 0.0)) return values;
  for (double v = low; v < high; v += step) values.push_back(v);
  return values;
}

int CProjectRun::SearchLensParameters(CRasterImage& photo1, CRasterImage& photo2) {
  if (g_runProject.GetImageCount() < 2) return g_errorStatus.FailureValue();
  // Candidates are tried in 35 mm terms; the frame is the photo's as the
  // lens saw it (column photos are reprojected turned).
  const int arrangement = g_runProject.m_arrangement;
  int w = photo1.Width(), h = photo1.Height();
  if (arrangement == 1) std::swap(w, h);
  CLensModel model;
  const double frame = model.FilmWidth(g_runProject.m_filmFormat, w, h);
  const double frame35 = model.FilmWidth(kFilm35mm, w, h);
  const SavedLens saved;
  g_runProject.m_filmFormat = kFilm35mm;
  g_runProject.m_focalLength = g_runProject.m_focalLength * frame35 / frame;

  double focal = 0.0, tilt = 0.0, score = -1.0;
  const int fisheye = g_runProject.m_fisheye;
  for (int stage = 1; stage <= 2; ++stage) {
    const LensSearchRanges ranges =
        stage == 1 ? LensSearchStage1(g_runProject.m_focalLength, g_runProject.m_tilt, fisheye, arrangement)
                   : LensSearchStage2(g_runProject.m_focalLength, g_runProject.m_tilt, fisheye, arrangement);
    LensSearchEvaluator evaluator(
        *this, photo1, photo2,
        std::min(20 * ClampedResolution(g_runProject.m_resolution) + 318, kFineTuningSampleRoom));
    if (stage == 1) ReportProgress(0);
    if (evaluator.LayOutSamples() != g_errorStatus.SuccessValue() ||
        evaluator.EstimateByMatching() != g_errorStatus.SuccessValue() ||
        evaluator.Search(ranges, focal, tilt, score) != g_errorStatus.SuccessValue()) {
      saved.Restore();
      return g_errorStatus.FailAtImage(0);
    }
    g_runProject.m_focalLength = focal;
    g_runProject.m_tilt = tilt;
  }
  g_runProject.m_tilt = tilt;
  g_runProject.m_focalLength = focal * frame / frame35;
  g_runProject.m_filmFormat = saved.filmFormat;
  return g_errorStatus.Succeed();
}

int CProjectRun::SearchLensParametersWizard(CRasterImage& photo1, CRasterImage& photo2) {
  if (g_runProject.GetImageCount() < 2) return g_errorStatus.FailureValue();
  const LensSearchRanges ranges =
      LensSearchWizardStage(g_runProject.m_focalLength, g_runProject.m_tilt, g_runProject.m_fisheye);
  LensSearchEvaluator evaluator(*this, photo1, photo2, kWizardSamples);
  ReportProgress(0);
  double focal = 0.0, tilt = 0.0, score = -1.0;
  if (evaluator.LayOutSamples() != g_errorStatus.SuccessValue() ||
      evaluator.EstimateFromFlags() != g_errorStatus.SuccessValue() ||
      evaluator.Search(ranges, focal, tilt, score) != g_errorStatus.SuccessValue()) {
    return g_errorStatus.FailAtImage(0);
  }
  g_runProject.m_focalLength = focal;
  g_runProject.m_tilt = tilt;
  return g_errorStatus.Succeed();
}

int CProjectRun::FineTuneLens(ImageBitmapProvider& images) {
  // The search rewrites the working copy, which an active run reads.
  if (g_stopRequested.load() == 0 || g_stopAcknowledged.load() == 0) return g_errorStatus.Fail(kStatusNoFineTuning2);

  struct Marks {
    CProjectRun& run;
    int stopRequested = g_stopRequested.load();
    explicit Marks(CProjectRun& r) : run(r) {
      run.SetFineTuning(1);
      g_stopRequested.store(0);
    }
    ~Marks() {
      run.SetFineTuning(0);
      g_stopRequested.store(stopRequested);
    }
  } marks(*this);

  std::unique_ptr<CRasterImage> owned1, owned2;
  const CRasterImage* bitmap1 = images.GetImageBitmap(0, owned1);
  const CRasterImage* bitmap2 = bitmap1 ? images.GetImageBitmap(1, owned2) : nullptr;
  if (!bitmap1 || !bitmap2 || !bitmap1->IsLoaded() || !bitmap2->IsLoaded())
    return g_errorStatus.Fail(kStatusNoFineTuning);

  const double side = WorkingSide(g_runProject.m_resolution);
  const double scale = std::min({1.0, side / bitmap1->Height(), side / bitmap1->Width()});
  CRasterImage photo1, photo2;
  const auto shrink = [scale](const CRasterImage& from, CRasterImage& to) {
    return from.CopyTo(to) == g_errorStatus.SuccessValue() &&
           to.Resize(static_cast<int>(std::trunc(scale * from.Width() + 0.5)),
                     static_cast<int>(std::trunc(scale * from.Height() + 0.5)),
                     false) == g_errorStatus.SuccessValue() &&
           to.Sharpen(675) == g_errorStatus.SuccessValue();
  };
  if (!shrink(*bitmap1, photo1) || !shrink(*bitmap2, photo2)) return g_errorStatus.FailUnknown(0);
  owned1.reset();
  owned2.reset();
  return SearchLensParameters(photo1, photo2);
}

int RunLensFineTuning(const RunController& controller, RunSink* window, ImageBitmapProvider& images) {
  if (controller.IsRunActive() || g_stopRequested.load() != 1 || g_stopAcknowledged.load() != 1)
    return g_errorStatus.Fail(kStatusNoFineTuning2);
  CProjectRun run(window);
  g_fineTuningFromPage.store(1);
  // The search reads the images' own coordinates, not a run's.
  g_runProject.Assign(g_project);
  const int result = run.FineTuneLens(images);
  g_fineTuningFromPage.store(0);
  g_warpingActive.store(0);
  return result;
}

}  // namespace rovane
