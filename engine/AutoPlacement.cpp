// Automatic placement: each image is found against its neighbour by
// correlation at a reduced working scale, on a working canvas holding the
// reduced images placed so far, then refined at full size against the full
// canvas and rendered there. The working quads follow the refined full-size
// placements, so the two frames stay in step through every canvas growth.
// After a full automatic run, flags are derived from the overlaps found.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ErrorStatus.h"
#include "engine/MosaicRenderer.h"
#include "engine/PlacementRefinement.h"
#include "engine/PlacementTrust.h"
#include "engine/ProjectRun.h"
#include "engine/StitchingRun.h"
#include "engine/StitchingSteps.h"
#include "registration/ImageMatcher.h"
#include "registration/LensModel.h"

namespace rovane {

namespace {

constexpr int kWorkingSampleRoom = 1800;
constexpr int kFullSizeSampleRoom = 840;

// The neighbour an image is placed against: the image above for the first
// image of a lower Image Stitching row, else the previous one.
int PlacementNeighbour(const CProject& p, int index) {
  if (PlacementSideOf(p.Layout(), p.GetImageNumber(index)) == GridSide::kAbove) return AboveNeighbour(p, index);
  return index - 1;
}

// An Image Stitching project continuing a previous project holds white areas
// without data that must not be sampled.
bool OverlapSamplesMasked(const CProject& p) { return p.m_type == kTypeImageStitching && p.m_previousProject != 0; }

enum class Direction { Row, Column };

// Makes the canvas box [x0, x1] x [y0, y1] (y from the bottom, widened to
// whole pixels and clamped to the canvas) read white where nothing was drawn.
void RevealBox(RunCanvas& storage, CRasterImage& canvas, double x0, double x1, double y0, double y1) {
  const double wc = canvas.Width(), hc = canvas.Height();
  auto at = [](double v, double limit) { return static_cast<int>(std::clamp(v, 0.0, limit)); };
  storage.Reveal(canvas, at(std::floor(x0) - 1.0, wc), at(std::ceil(x1) + 2.0, wc), at(std::floor(y0) - 1.0, hc),
                 at(std::ceil(y1) + 2.0, hc));
}

// The search of MatchWithNeighbour, with or without progress and the
// replacement of no-data sample values.
int MatchAgainstNeighbour(CImageMatcher& matcher, const CRasterImage& canvas, const CRasterImage& image, int index,
                          CQuad* quads, const SamplePoint* samples, int count, bool lensSearch) {
  const CProject& p = g_runProject;
  const int n = p.GetImageNumber(index);
  const auto number = static_cast<uint32_t>(n);
  if (index == 0) {
    quads[0] = CQuad::FromSize(image.Width(), image.Height());
    return g_errorStatus.Succeed();
  }
  const StitchSettings s = StitchSettings::From(p);
  const bool imageStitching = p.m_type == kTypeImageStitching && !lensSearch;
  Direction direction = Direction::Row;
  int neighbour = index - 1;
  double range = 0.0;
  if (imageStitching) {
    neighbour = PlacementNeighbour(p, index);
    if (neighbour < 0) return g_errorStatus.FailUnknown(number);
    direction = PlacementSideOf(p.Layout(), n) == GridSide::kAbove ? Direction::Column : Direction::Row;
    range = p.m_alignImages ? 0.0 : s.rotationLimit;
  } else if (p.m_arrangement == 1) {
    direction = Direction::Column;
  }
  const double f = (50 - s.overlapFrom) * 0.01, t = (s.overlapTo - 50) * 0.01;
  const double perpendicular =
      (p.m_type == kTypeImageStitching && !lensSearch ? s.perpendicular : s.perpendicularPhoto) * 0.01;
  const CQuad& q = quads[neighbour];
  const double wn = q.TopEdgeLength(), hn = q.SideLength();
  const double minX = std::min({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x});
  const double maxX = std::max({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x});
  // The expected centre assumes that half the image overlaps its neighbour.
  CDPoint expected;
  int xBelow, xAbove, yAbove, yBelow;
  if (direction == Direction::Row) {
    expected = {q.MaxX(), 0.5 * (q.MinY() + q.MaxY())};
    xBelow = static_cast<int>(t * wn);
    xAbove = static_cast<int>(f * wn);
    yAbove = yBelow = static_cast<int>(perpendicular * hn);
  } else {
    expected = {0.5 * (minX + maxX), q.MinY()};
    xBelow = xAbove = static_cast<int>(perpendicular * wn);
    yAbove = static_cast<int>(t * hn);
    yBelow = static_cast<int>(f * hn);
  }
  const CDPoint centre{image.Width() / 2.0, image.Height() / 2.0};
  return matcher.MatchImages(canvas, image, expected, centre, 0.0, xBelow, xAbove, yAbove, yBelow, range, quads[index],
                             samples, count, n);
}

// Stops the run at an automatic placement that cannot be trusted, saying
// which image did not match which neighbour, and how well.
int FailUntrustedPlacement(int index, const PlacementTrust& trust) {
  const CProject& p = g_runProject;
  const int n = p.GetImageNumber(index);
  const int d = PlacementNeighbour(p, index);
  const int neighbour = d >= 0 ? p.GetImageNumber(d) : 0;
  char figures[160];
  std::snprintf(figures, sizeof figures, "%.2f (at least %.2f needed), %d%% of it with texture (at least %d%%)",
                trust.score, kMinTrustScore, static_cast<int>(trust.texturedShare * 100.0),
                static_cast<int>(kMinTexturedShare * 100.0 + 0.5));
  const std::string detail = "Image " + std::to_string(n) + " does not match its neighbour, image " +
                             std::to_string(neighbour) + ", where it fits best: their overlap correlates " + figures +
                             ".\nFlags placed on both images (one or two flags per image pair) can place it.";
  g_errorStatus.FailWithDetail(kStatusCannotPlace, detail);
  return g_errorStatus.FailAtImage(static_cast<uint32_t>(n));
}

}  // namespace

int CProjectRun::MatchWithNeighbour(const CRasterImage& workingCanvas, const CRasterImage& workingImage, int index,
                                    CQuad* workingQuads, const SamplePoint* samples, int count) {
  CImageMatcher matcher(m_sink);
  return MatchAgainstNeighbour(matcher, workingCanvas, workingImage, index, workingQuads, samples, count, false);
}

int MatchWithNeighbourForLensSearch(const CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads,
                                    const SamplePoint* samples, int count) {
  CImageMatcher matcher;
  return MatchAgainstNeighbour(matcher, canvas, image, index, quads, samples, count, true);
}

int RefineWithNeighbour(CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads,
                        const SamplePoint* samples, int count, const CQuad* workingQuads, double ws,
                        RunCanvas* storage) {
  const CProject& p = g_runProject;
  const int n = p.GetImageNumber(index);
  if (index == 0) {
    quads[0] = CQuad::FromSize(image.Width(), image.Height());
    return g_errorStatus.Succeed();
  }
  const int d = PlacementNeighbour(p, index);
  if (d < 0) return g_errorStatus.FailUnknown(static_cast<uint32_t>(n));
  const CQuad& wi = workingQuads[index];
  const CDPoint expected = quads[d].p[1] + (wi.Centre() - workingQuads[d].p[1]) / ws;
  double angle = 0.0, range = 0.0;
  if (!p.m_alignImages && p.m_type != kTypePhotoStitching) {
    angle = std::atan2(wi.p[1].y - wi.p[0].y, wi.p[1].x - wi.p[0].x);
    range = 0.75;
  }
  const int radius = RefineSearchRadius(ws);
  const CDPoint centre{image.Width() / 2.0, image.Height() / 2.0};
  if (storage) {
    // Every position tried lies within the radius of the expected one (the
    // sub-pixel pass within a step or two more), and a turn keeps each
    // sample's distance from the centre; its bicubic read takes two pixels
    // more.
    double reach = 0.0;
    for (int k = 0; k < count; ++k)
      reach = std::max(reach, std::hypot(samples[k].x - centre.x, samples[k].y - centre.y));
    const double m = reach + radius + 8.0;
    RevealBox(*storage, canvas, expected.x - m, expected.x + m, expected.y - m, expected.y + m);
  }
  CImageMatcher matcher;
  return matcher.MatchImages(canvas, image, expected, centre, angle, radius, radius, radius, radius, range,
                             quads[index], samples, count, n);
}

void CProjectRun::UpdateWorkingQuad(int index, const CQuad* quads, CQuad* workingQuads, double ws) {
  if (index <= 0) return;
  const int d = PlacementNeighbour(g_runProject, index);
  if (d < 0) return;
  for (int k = 0; k < 4; ++k)
    workingQuads[index].p[k] = workingQuads[d].p[0] + (quads[index].p[k] - quads[d].p[0]) * ws;
}

int CProjectRun::GrowWorkingCanvas(CRasterImage& workingCanvas, const CRasterImage& workingImage, int index,
                                   CQuad* workingQuads) {
  CDPoint shift;
  if (index == 0) {
    const CProject& p = g_runProject;
    int rows = 0, columns = 0;
    const int count = LayoutCounts(p, rows, columns);
    const double w = workingQuads[0].TopEdgeLength(), h = workingQuads[0].SideLength();
    int left = 0, top = 0, right = 0, rowSide = 0;
    if (count >= 2) {
      left = rows >= 2 ? static_cast<int>(0.05 * w) : 0;
      top = columns >= 2 ? static_cast<int>(0.05 * h) : 0;
      right = static_cast<int>(w * (0.8 * (columns - 1) + 0.05));
      rowSide = static_cast<int>(h * (0.8 * (rows - 1) + 0.05));
    }
    if (workingCanvas.CreateLike(workingImage, top, rowSide, left, right) == g_errorStatus.FailureValue())
      return g_errorStatus.FailureValue();
    shift = {static_cast<double>(left), static_cast<double>(rowSide)};
  } else if (GrowByOverhang(workingCanvas, workingQuads[index], shift) == g_errorStatus.FailureValue()) {
    return g_errorStatus.FailureValue();
  }
  if (shift.x > 0 || shift.y > 0)
    for (int j = 0; j <= index; ++j) workingQuads[j].Offset(shift);
  return g_errorStatus.Succeed();
}

int CProjectRun::RefineAndRender(int index, CRasterImage& canvas, std::unique_ptr<CRasterImage>& image, CQuad* quads,
                                 const CQuad* workingQuads, double ws) {
  CProject& p = g_runProject;
  const auto number = static_cast<uint32_t>(p.GetImageNumber(index));
  CLensModel lens(m_sink);
  CColorMatcher matcher(m_sink);
  std::vector<SamplePoint> samples(kFullSizeSampleRoom);
  int count = 0;
  if (index > 0) {
    count = kFullSizeSampleRoom;
    if (LayoutOverlapSamplesFullSize(*image, static_cast<int>(number), index, samples.data(), count, workingQuads,
                                     p.GetImageCount(), ws, OverlapSideOf(p.Layout(), static_cast<int>(number)),
                                     OverlapSamplesMasked(p)) == g_errorStatus.FailureValue())
      return g_errorStatus.FailAtImage(number);
  }
  if (ReprojectForPlacement(lens, image, number, nullptr, 0, samples.data(), count, p.m_antiAliasing) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  if (m_sourceReprojected) m_sourceReprojected();
  ReplaceNoDataValues(samples.data(), count, image->IsGrey());
  if (RefineWithNeighbour(canvas, *image, index, quads, samples.data(), count, workingQuads, ws, &m_canvasRows) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  // The search above sees one edge against one neighbour; the whole overlap
  // with everything placed tells a small turn from a shift.
  if (index > 0) {
    const RefinementWindow window = AutomaticRefinementWindow(ws);
    const CQuad& q = quads[index];
    const double m = RefinementReach(*image, window);
    const double minX = std::min({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x});
    const double maxX = std::max({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x});
    RevealBox(m_canvasRows, canvas, minX - m, maxX + m, q.MinY() - m, q.MaxY() + m);
    RefinePlacement(canvas, *image, quads[index], window);
    // The best placement found is not yet a good one: a blank page or a
    // photo that shares nothing with its neighbour has a best placement too.
    const PlacementTrust trust = MeasurePlacementTrust(canvas, *image, quads[index]);
    if (!IsTrusted(trust)) return FailUntrustedPlacement(index, trust);
  }
  if (CheckPlacedSize(quads, index + 1, index + 1 < p.GetImageCount(), number) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  if (GrowCanvas(canvas, *image, index, quads) == g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  ColourTables tables;
  if (ColourTablesForImage(matcher, tables, canvas, *image, quads[index], number) == g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  if (StitchOntoNeighbour(canvas, *image, quads, tables, index) == g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  return g_errorStatus.Succeed();
}

int CProjectRun::PlaceAutomatic(int index, CRasterImage& canvas, CRasterImage& workingCanvas,
                                std::unique_ptr<CRasterImage>& image, std::unique_ptr<CRasterImage>& workingImage,
                                CQuad* quads, CQuad* workingQuads, double ws) {
  CProject& p = g_runProject;
  const int n = p.GetImageNumber(index);
  const auto number = static_cast<uint32_t>(n);
  CLensModel lens;
  std::vector<SamplePoint> samples(kWorkingSampleRoom);
  int count = 0;
  if (index > 0) {
    count = OverlapSampleCount(StitchSettings::From(p).resolution);
    if (LayoutOverlapSamples(*workingImage, OverlapSideOf(p.Layout(), n), OverlapSamplesMasked(p), samples.data(),
                             count) == g_errorStatus.FailureValue())
      return g_errorStatus.FailAtImage(number);
  }
  if (ReprojectForPlacement(lens, workingImage, number, nullptr, 0, samples.data(), count, 1) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  ReplaceNoDataValues(samples.data(), count, workingImage->IsGrey());
  if (MatchWithNeighbour(workingCanvas, *workingImage, index, workingQuads, samples.data(), count) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  if (RefineAndRender(index, canvas, image, quads, workingQuads, ws) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  UpdateWorkingQuad(index, quads, workingQuads, ws);
  if (GrowWorkingCanvas(workingCanvas, *workingImage, index, workingQuads) == g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);

  // The working canvas only guides the next match: drawn sharp, without seams.
  struct WorkingDrawSettings {
    CProject& p;
    int antiAliasing;
    double blending;
    explicit WorkingDrawSettings(CProject& project)
        : p(project), antiAliasing(project.m_antiAliasing), blending(project.m_blending) {
      p.m_antiAliasing = 1;
      p.m_blending = 0.0;
    }
    ~WorkingDrawSettings() {
      p.m_antiAliasing = antiAliasing;
      p.m_blending = blending;
    }
  } drawSettings(p);
  ColourTables tables;
  InitIdentityLuts(tables);
  if (StitchOntoNeighbourNoWindow(workingCanvas, *workingImage, workingQuads, tables, index) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailAtImage(number);
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------ flag derivation

namespace {

struct CanvasFlag {
  int image;
  int flag;
  CDPoint point;
};

// The overlap of two placed images, its corners in the order the edge points
// expect; false when they do not overlap.
bool Overlap(const CQuad& a, const CQuad& b, CQuad& out) {
  if (QuadIntersection(out, a, b) != 1) return false;
  out.SortCorners();
  return true;
}

}  // namespace

void CProjectRun::DeriveFlagsFromOverlaps(const CQuad* quads) {
  const CProject& p = g_runProject;
  const int count = p.GetImageCount();
  std::vector<CanvasFlag> derived;
  auto add = [&](std::initializer_list<int> images, int flag, CDPoint point) {
    for (int image : images) derived.push_back({image, flag, point});
  };
  // Points of a pair: across a left-right overlap the upper point (larger y)
  // takes the first of the pair's two flags, across an upper-lower overlap the
  // left point does.
  auto rowPair = [&](int i, int d, int first, int second) {
    CQuad o;
    if (!Overlap(quads[d], quads[i], o)) return;
    add({d, i}, first, o.EdgePointBottom());
    add({d, i}, second, o.EdgePointTop());
  };
  auto columnPair = [&](int i, int d, int first, int second) {
    CQuad o;
    if (!Overlap(quads[d], quads[i], o)) return;
    add({d, i}, first, o.EdgePointLeft());
    add({d, i}, second, o.EdgePointRight());
  };

  // Flags are derived where the images were placed by flags.
  for (int i = 1; i < count; ++i) {
    const int n = p.GetImageNumber(i);
    if (n == 1 || (p.m_type != kTypePhotoStitching && p.m_type != kTypeImageStitching)) continue;
    const PlacementPairs pairs = PlacementPairsOf(p.Layout(), n);
    const int d = pairs.pairs[0].side == GridSide::kAbove ? AboveNeighbour(p, i) : i - 1;
    if (d < 0) continue;
    if (pairs.count == 2) {
      if (pairs.alongTopEdge) {
        columnPair(i, d, pairs.pairs[0].flag, pairs.pairs[1].flag);
      } else {
        rowPair(i, d, pairs.pairs[0].flag, pairs.pairs[1].flag);
      }
      continue;
    }
    const int above = d;
    // An inner image: one point where it meets its upper-left, upper and left
    // neighbours, shared by all four; one more with the image above, on the
    // side away from that corner; one more with the image to the left, below it.
    const int left = i - 1, upperLeft = above - 1;
    const GridCornerFlags flags = CornerFlagsOf(n);
    CQuad withAbove, withLeft, shared;
    const bool hasAbove = Overlap(quads[above], quads[i], withAbove);
    const bool hasLeft = Overlap(quads[left], quads[i], withLeft);
    if (hasAbove && hasLeft && upperLeft >= 0) {
      CQuad three;
      if (Overlap(withAbove, quads[left], three) && Overlap(three, quads[upperLeft], shared))
        add({i, above, left, upperLeft}, flags.corner, shared.Centre());
    }
    if (hasAbove) add({i, above}, flags.aboveOther, withAbove.EdgePointRight());
    if (hasLeft) add({i, left}, flags.withLeft, withLeft.EdgePointTop());
  }

  // From the canvas into each image, back through the lens to the photo, and
  // into the display's y (counted downwards).
  DerivedFlags out;
  out.creationTime = p.m_creationTime;
  out.imageCount = count;
  int kind = 0;
  if (p.m_type == kTypePhotoStitching && (p.m_projectionType == 1 || p.m_projectionType == 2)) {
    kind = p.m_projectionType == 1 ? kSurfaceSphere : kSurfaceCylinder;
  } else if (p.m_type == kTypeImageStitching && p.m_distortion != 0) {
    kind = kSurfaceFlat;
  }
  CLensModel lens;
  for (const CanvasFlag& f : derived) {
    CDPoint point = quads[f.image].LocalCoordinates(f.point);
    const CDPoint size = f.image < static_cast<int>(m_sourceSizes.size()) ? m_sourceSizes[f.image] : CDPoint{};
    if (kind != 0) {
      if (lens.LayoutCanvas(static_cast<int>(size.x), static_cast<int>(size.y), p.Lens(), &point, 1, kind,
                            p.m_arrangement) != g_errorStatus.SuccessValue() ||
          (point.x == -1.0 && point.y == -1.0)) {
        g_errorStatus.Succeed();  // a point the lens cannot map is left out
        continue;
      }
    }
    const CImage* rec = p.GetImage(f.image);
    const double height = rec->Height() > 0 ? rec->Height() : size.y;
    const DerivedFlag flag{f.image, rec->m_number, f.flag, point.x, height - point.y};
    out.setA.push_back(flag);
    out.setB.push_back(flag);
  }
  if (m_sink) m_sink->deliverDerivedFlags(out);
  Notify(m_sink, WM_FLAGS_CHANGED);
}

}  // namespace rovane
