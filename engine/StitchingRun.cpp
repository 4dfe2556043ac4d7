// The stitching run of Image Stitching and Photo Stitching projects: loads the
// source images in list order, brings each to the colour kind of the first,
// places it by flags (here) or automatically (AutoPlacement.cpp), grows the
// canvas to hold it, warps and blends it in, and crops the canvas to the
// placed images at the end.
//
// Canvas and image coordinates count y from the bottom, as the flags of the
// working copy do (the run object turned them). Images numbered 101, 102, ...
// lie below the first row on screen, so later rows grow the canvas towards
// y = 0.
#include "engine/StitchingRun.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <functional>
#include <string>

#include "core/ErrorStatus.h"
#include "engine/MosaicRenderer.h"
#include "engine/ProjectRun.h"
#include "engine/SourcePrefetch.h"
#include "engine/StitchingSteps.h"
#include "registration/LensModel.h"
#include "registration/LinearSolver.h"

namespace rovane {

// ------------------------------------------------------------ settings

StitchSettings StitchSettings::From(const CProject& project) {
  StitchSettings s;
  s.resolution = ClampToOption(Option::kResolution, project.m_resolution);
  s.overlapFrom = ClampToOption(Option::kOverlapFrom, project.m_overlapFrom);
  s.overlapTo = ClampToOption(Option::kOverlapTo, project.m_overlapTo);
  s.perpendicular = ClampToOption(Option::kPerpendicular, project.m_perpendicular);
  s.perpendicularPhoto = ClampToOption(Option::kPerpendicularPhoto, project.m_perpendicularPhoto);
  s.rotationLimit = ClampToOption(Option::kRotationLimit, project.m_rotationLimit);
  return s;
}

double StitchingScale(int resolution, int width, int height) {
  const int r = ClampToOption(Option::kResolution, resolution);
  const double side = 15.0 * r * r + 315.0;
  double s = 1.0;
  if (width > 0) s = std::min(s, side / width);
  if (height > 0) s = std::min(s, side / height);
  return s;
}

int RefineSearchRadius(double ws) { return static_cast<int>(0.6 / ws + 0.5); }

int ReduceImageAndFlags(CRasterImage& image, CImage& record, double scale) {
  const int w = image.Width(), h = image.Height();
  const int nw = static_cast<int>(w * scale + 0.5), nh = static_cast<int>(h * scale + 0.5);
  if (image.Resize(nw, nh, false) != g_errorStatus.SuccessValue()) return g_errorStatus.FailureValue();
  // The flags stand on the image at the size its record gives; a record
  // without a size had them placed on the image as loaded.
  const double rw = record.Width() > 0 ? record.Width() : w;
  const double rh = record.Height() > 0 ? record.Height() : h;
  const int flags = record.FlagsInUse();
  for (int j = 0; j < flags; ++j) {
    record.m_flagsA[j].x = nw / rw * record.m_flagsA[j].x;
    record.m_flagsA[j].y = nh / rh * record.m_flagsA[j].y;
  }
  record.SetSize(nw, nh);
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------ neighbours

int SelectFlagPairs(const CProject& project, int index, FlagPair* pairs, int& pairCount, bool& synthesised) {
  pairCount = 0;
  synthesised = false;
  const int n = project.GetImageNumber(index);
  const auto number = static_cast<uint32_t>(n);
  if (index < 1 || index >= project.GetImageCount()) return g_errorStatus.FailUnknown(number);
  const PlacementPairs grid = PlacementPairsOf(project.Layout(), n);
  if (grid.count == 0) return g_errorStatus.FailUnknown(number);
  for (int k = 0; k < grid.count; ++k) {
    const int neighbour = grid.pairs[k].side == GridSide::kAbove ? AboveNeighbour(project, index) : index - 1;
    if (neighbour < 0) return g_errorStatus.FailUnknown(number);
    pairs[pairCount++] = {neighbour, grid.pairs[k].flag};
  }
  synthesised = grid.alwaysOneFlag || (grid.oneFlagAllowed && project.m_autoStitch == 1);
  return g_errorStatus.Succeed();
}

int BlendNeighbours(const CProject& project, int index, int& left, int& upper) {
  const int n = project.GetImageNumber(index);
  const int previous = std::max(0, index - 1);
  if (n == 1) {
    left = upper = 0;
  } else if (InFirstGridRow(n)) {
    left = upper = previous;
  } else {
    upper = AboveNeighbour(project, index);
    if (upper < 0) return g_errorStatus.FailUnknown(static_cast<uint32_t>(n));
    left = StartsGridRow(n) ? 0 : previous;
  }
  return g_errorStatus.Succeed();
}

int AboveNeighbour(const CProject& project, int index) {
  const int above = project.FindImage(project.GetImageNumber(index) - kGridRowStep);
  // Only an image placed before this one can be its neighbour.
  return above >= 0 && above < index ? above : -1;
}

// ------------------------------------------------------------ shared steps

bool SourcesReprojected(const CProject& p) {
  return (p.m_type == kTypePhotoStitching && (p.m_projectionType == 1 || p.m_projectionType == 2)) ||
         (p.m_type == kTypeImageStitching && p.m_distortion != 0);
}

int ReprojectForPlacement(CLensModel& lens, std::unique_ptr<CRasterImage>& image, uint32_t number, CDPoint* points,
                          int pointCount, SamplePoint* samples, int sampleCount, int bicubic) {
  const CProject& p = g_runProject;
  if (!SourcesReprojected(p)) return g_errorStatus.Succeed();
  auto reprojected = std::make_unique<CRasterImage>(image->Owner());
  int r;
  if (p.m_type == kTypePhotoStitching) {  // on the sphere or the cylinder
    auto project = p.m_projectionType == 1 ? &CLensModel::ProjectPhotoMode1 : &CLensModel::ProjectPhotoMode2;
    r = (lens.*project)(*image, *reprojected, p.Lens(), static_cast<int>(number), points, pointCount, samples,
                        sampleCount, bicubic, p.m_arrangement);
  } else {  // a mosaic with a distortion to correct
    r = lens.CorrectLensDistortion(*image, *reprojected, p.m_distortion, static_cast<int>(number), points, pointCount,
                                   samples, sampleCount, bicubic);
  }
  if (r == g_errorStatus.FailureValue()) return g_errorStatus.FailAtImage(number);
  image = std::move(reprojected);
  return g_errorStatus.Succeed();
}

int ColourTablesForImage(CColorMatcher& matcher, ColourTables& tables, const CRasterImage& canvas,
                         const CRasterImage& image, const CQuad& quad, uint32_t number) {
  if (g_runProject.m_autoColors == 0 || number == 1) {
    InitIdentityLuts(tables);
    return g_errorStatus.Succeed();
  }
  if (matcher.MatchOverlap(tables, canvas, image, quad, number) == g_errorStatus.FailureValue()) {
    // Colours that cannot be matched leave the identity tables; the image is
    // stitched as it is.
    if (g_errorStatus.GetCode() != kStatusCannotAdjustColours || g_errorStatus.IsFailed())
      return g_errorStatus.FailureValue();
    InitIdentityLuts(tables);
  }
  return g_errorStatus.Succeed();
}

int LayoutCounts(const CProject& p, int& rows, int& columns) {
  const int count = p.GetImageCount();
  if (p.m_type != kTypeImageStitching && p.m_arrangement == 1) {
    columns = 1;
    rows = count;
  } else {
    columns = rows = 0;
    for (int i = 0; i < count; ++i) {
      const int n = p.GetImageNumber(i);
      if (InFirstGridRow(n)) ++columns;
      if (StartsGridRow(n)) ++rows;
    }
  }
  return count;
}

int GrowByOverhang(CRasterImage& canvas, const CQuad& quad, CDPoint& shift, RunCanvas* storage) {
  const CQuad& q = quad;
  const double wc = canvas.Width(), hc = canvas.Height();
  const double overhang[4] = {1.0 - std::min(q.p[0].x, q.p[2].x), std::max(q.p[1].x, q.p[3].x) - wc + 1.0,
                              1.0 - q.MinY(), q.MaxY() - hc + 1.0};
  int margin[4];  // left, right, low, high
  for (int k = 0; k < 4; ++k) {
    // Flags from a damaged file can throw an image out of all reach: no
    // canvas holds it.
    if (!(overhang[k] < 1e9)) return g_errorStatus.Fail(-1);
    margin[k] = overhang[k] > 0.0 ? static_cast<int>(overhang[k]) : 0;
  }
  shift = {static_cast<double>(margin[0]), static_cast<double>(margin[2])};
  if (margin[0] <= 0 && margin[1] <= 0 && margin[2] <= 0 && margin[3] <= 0) return g_errorStatus.Succeed();
  // Low y is the bottom of the picture: its rows are added below.
  if (storage) return storage->Grow(canvas, margin[3], margin[2], margin[0], margin[1]);
  return canvas.CopyRect(canvas, margin[3], margin[2], margin[0], margin[1]);
}

namespace {

int WarpOntoNeighbours(CMosaicRenderer& renderer, CRasterImage& canvas, const CRasterImage& image, const CQuad* quads,
                       ColourTables& tables, int index, double blending, int antiAliasing) {
  const CProject& p = g_runProject;
  int left = 0, upper = 0;
  if (BlendNeighbours(p, index, left, upper) == g_errorStatus.FailureValue()) return g_errorStatus.FailureValue();
  int noData;
  if (p.m_type == kTypeImageStitching) {
    noData = p.m_distortion == 0 ? p.m_previousProject : 1;
  } else if (p.m_type == kTypePhotoStitching) {
    noData = p.m_projectionType != 0 ? 1 : 0;
  } else {
    noData = 1;
  }
  const int arrangement = p.m_type == kTypeImageStitching && p.m_distortion == 0 ? 0 : p.m_arrangement;
  const int number = p.GetImageNumber(index);
  return renderer.WarpImage(canvas, image, quads[index], quads[left], quads[upper], blending, tables,
                            static_cast<unsigned>(number), noData, antiAliasing, BlendSidesOf(number, arrangement));
}

}  // namespace

int StitchOntoNeighbourNoWindow(CRasterImage& canvas, const CRasterImage& image, const CQuad* quads,
                                ColourTables& tables, int index) {
  CMosaicRenderer renderer;
  return WarpOntoNeighbours(renderer, canvas, image, quads, tables, index, g_runProject.m_blending,
                            g_runProject.m_antiAliasing);
}

int CProjectRun::StitchOntoNeighbour(CRasterImage& canvas, const CRasterImage& image, const CQuad* quads,
                                     ColourTables& tables, int index) {
  CMosaicRenderer renderer(m_sink);
  return WarpOntoNeighbours(renderer, canvas, image, quads, tables, index, g_runProject.m_blending,
                            g_runProject.m_antiAliasing);
}

// ------------------------------------------------------------ placing by flags

int CProjectRun::FitQuadFromFlags(const CRasterImage& image, int index, CQuad* quads, CDPoint* points, int count) {
  return FitQuadFromFlagsSized(image.Width(), image.Height(), index, quads, points, count);
}

int CProjectRun::FitQuadFromFlagsSized(int width, int height, int index, CQuad* quads, CDPoint* points, int count) {
  const CProject& p = g_runProject;
  if (index == 0) {
    quads[0] = CQuad::FromSize(width, height);
    return g_errorStatus.Succeed();
  }
  FlagPair pairs[3];
  int pairCount = 0;
  bool synthesised = false;
  if (SelectFlagPairs(p, index, pairs, pairCount, synthesised) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  const CImage* own = p.GetImage(index);
  CDPoint targets[3], sources[3];
  for (int k = 0; k < pairCount; ++k) {
    targets[k] = p.GetImage(pairs[k].neighbour)->GetFlagA(pairs[k].flag);
    sources[k] = pairs[k].flag < count ? points[pairs[k].flag] : CDPoint(own->GetFlagA(pairs[k].flag));
  }
  // One flag per pair: the fit adds the second pair itself, which makes the
  // placement a pure shift.
  return FitQuadFromPointPairs(width, height, targets, sources, synthesised ? 1 : pairCount, own->m_number,
                               quads[index], points, count);
}

int CProjectRun::CheckResultSize(double width, double height, bool atLeast, uint32_t number) {
  if (!m_sink) return g_errorStatus.Succeed();
  const ResultSizeLimit limit = m_sink->resultSizeLimit();
  const bool tooWide = limit.maxWidth > 0 && width > limit.maxWidth;
  const bool tooHigh = limit.maxHeight > 0 && height > limit.maxHeight;
  if (!tooWide && !tooHigh) return g_errorStatus.Succeed();
  std::string most;
  if (limit.maxWidth > 0 && limit.maxHeight > 0)
    most = std::to_string(limit.maxWidth) + " x " + std::to_string(limit.maxHeight) + " pixels";
  else if (limit.maxWidth > 0)
    most = std::to_string(limit.maxWidth) + " pixels across";
  else
    most = std::to_string(limit.maxHeight) + " pixels down";
  const std::string detail = "The result would be " + std::string(atLeast ? "at least " : "") +
                             std::to_string(static_cast<long long>(width)) + " x " +
                             std::to_string(static_cast<long long>(height)) + " pixels; " + limit.format +
                             " files hold at most " + most + ".";
  g_errorStatus.FailWithDetail(kStatusResultTooLarge, detail);
  return g_errorStatus.FailAtImage(number);
}

int CProjectRun::CheckPlacedSize(const CQuad* quads, int count, bool atLeast, uint32_t number) {
  if (count < 1) return g_errorStatus.Succeed();
  double minX = quads[0].p[0].x, maxX = minX, minY = quads[0].p[0].y, maxY = minY;
  for (int i = 0; i < count; ++i) {
    for (const CDPoint& q : quads[i].p) {
      minX = std::min(minX, q.x);
      maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y);
      maxY = std::max(maxY, q.y);
    }
  }
  // Rounded down: a result that fits is never refused; one a pixel over
  // the limit is refused by the writer instead.
  return CheckResultSize(std::floor(maxX - minX), std::floor(maxY - minY), atLeast, number);
}

int CProjectRun::CheckFlagLayoutSize(int width0, int height0) {
  CProject& p = g_runProject;
  const int count = p.GetImageCount();
  if (!m_sink || count < 1) return g_errorStatus.Succeed();
  const ResultSizeLimit limit = m_sink->resultSizeLimit();
  if (limit.maxWidth <= 0 && limit.maxHeight <= 0) return g_errorStatus.Succeed();
  // The fits carry each image's flags onto the canvas, as the run does; the
  // records get their own flags back afterwards.
  std::vector<std::array<CDPointValue, 4>> saved(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) saved[static_cast<size_t>(i)][k] = p.GetImage(i)->m_flagsA[k];
  std::vector<CQuad> quads(static_cast<size_t>(count));
  bool known = true;
  for (int i = 0; i < count && known; ++i) {
    CImage* rec = p.GetImage(i);
    const int w = i == 0 ? width0 : rec->Width(), h = i == 0 ? height0 : rec->Height();
    CDPoint points[4];
    for (int k = 0; k < 4; ++k) points[k] = rec->m_flagsA[k];
    known = w > 0 && h > 0 && FitQuadFromFlagsSized(w, h, i, quads.data(), points, 4) == g_errorStatus.SuccessValue();
    for (int k = 0; k < 4 && known; ++k) rec->m_flagsA[k] = points[k];
  }
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) p.GetImage(i)->m_flagsA[k] = saved[static_cast<size_t>(i)][k];
  // Flags that cannot be fitted are the run's to report, image by image.
  if (!known) return g_errorStatus.Succeed();
  return CheckPlacedSize(quads.data(), count, false, 0);
}

int CProjectRun::GrowCanvas(CRasterImage& canvas, const CRasterImage& image, int index, CQuad* quads) {
  CProject& p = g_runProject;
  CDPoint shift;
  if (index == 0) {
    const double w = quads[0].TopEdgeLength(), h = quads[0].SideLength();
    int rows = 0, columns = 0;
    LayoutCounts(p, rows, columns);
    double left = 0, right = 0, top = 0, rowSide = 0;
    if (columns == 1 && rows >= 2) {
      left = right = 0.075 * w;
      rowSide = 0.96 * (rows - 1) * h;
    } else if (rows == 1 && columns >= 2) {
      right = 0.96 * (columns - 1) * w;
      top = rowSide = 0.075 * h;
    } else if (rows >= 2 && columns >= 2) {
      left = 0.075 * w;
      right = 0.96 * (columns - 1) * w;
      top = 0.075 * h;
      rowSide = 0.96 * (rows - 1) * h;
    }
    const int l = static_cast<int>(left), r = static_cast<int>(right);
    const int t = static_cast<int>(top), b = static_cast<int>(rowSide);
    if (m_canvasRows.Create(canvas, image, t, b, l, r) == g_errorStatus.FailureValue())
      return g_errorStatus.FailureValue();
    shift = {static_cast<double>(l), static_cast<double>(b)};
  } else if (GrowByOverhang(canvas, quads[index], shift, &m_canvasRows) == g_errorStatus.FailureValue()) {
    return g_errorStatus.FailureValue();
  }
  if (shift.x > 0 || shift.y > 0) {
    for (int j = 0; j <= index; ++j) {
      quads[j].Offset(shift);
      CImage* rec = p.GetImage(j);
      const int flags = rec->FlagsInUse();
      for (int k = 0; k < flags; ++k) rec->m_flagsA[k] = CDPoint(rec->m_flagsA[k]) + shift;
    }
  }
  // Whatever looks at the canvas for this image (colour matching, the blend
  // analysis, the warp) stays within its outline's box; a pixel to spare on
  // each side.
  const CQuad& q = quads[index];
  const double wc = canvas.Width(), hc = canvas.Height();
  auto column = [](double v, double limit) { return static_cast<int>(std::clamp(v, 0.0, limit)); };
  m_canvasRows.Reveal(canvas, column(std::min(q.p[0].x, q.p[2].x) - 2.0, wc),
                      column(std::max(q.p[1].x, q.p[3].x) + 3.0, wc), column(q.MinY() - 2.0, hc),
                      column(q.MaxY() + 3.0, hc));
  return g_errorStatus.Succeed();
}

int CProjectRun::PlaceWithFlags(int index, CRasterImage& canvas, std::unique_ptr<CRasterImage>& image, CQuad* quads) {
  CProject& p = g_runProject;
  CImage* rec = p.GetImage(index);
  const auto number = static_cast<uint32_t>(rec->m_number);
  CLensModel lens(m_sink);
  CColorMatcher matcher(m_sink);
  CDPoint points[4];
  for (int k = 0; k < 4; ++k) points[k] = rec->m_flagsA[k];
  auto writeBack = [&]() {
    for (int k = 0; k < 4; ++k) rec->m_flagsA[k] = points[k];
  };
  if (ReprojectForPlacement(lens, image, number, points, 4, nullptr, 0, p.m_antiAliasing) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  if (m_sourceReprojected) m_sourceReprojected();
  writeBack();
  if (FitQuadFromFlags(*image, index, quads, points, 4) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  writeBack();
  if (CheckPlacedSize(quads, index + 1, index + 1 < g_runProject.GetImageCount(), number) ==
      g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  if (GrowCanvas(canvas, *image, index, quads) == g_errorStatus.FailureValue()) return g_errorStatus.FailureValue();
  ColourTables tables;
  if (ColourTablesForImage(matcher, tables, canvas, *image, quads[index], number) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  if (StitchOntoNeighbour(canvas, *image, quads, tables, index) == g_errorStatus.FailureValue())
    return g_errorStatus.FailureValue();
  return g_errorStatus.Succeed();
}

// ------------------------------------------------------------ the run

void CProjectRun::CropToContent(CRasterImage& canvas, const CQuad* quads) {
  m_resultWindow = ImageWindow{};
  const int count = g_runProject.GetImageCount();
  m_lastPlacements.assign(quads, quads + count);
  if (count < 1 || !canvas.IsLoaded()) return;
  double minX = quads[0].p[0].x, maxX = quads[0].p[1].x, minY = quads[0].MinY(), maxY = quads[0].MaxY();
  for (int i = 0; i < count; ++i) {
    minX = std::min({minX, quads[i].p[0].x, quads[i].p[2].x});
    maxX = std::max({maxX, quads[i].p[1].x, quads[i].p[3].x});
    minY = std::min(minY, quads[i].MinY());
    maxY = std::max(maxY, quads[i].MaxY());
  }
  const int left = static_cast<int>(minX), right = static_cast<int>(canvas.Width() - maxX);
  const int low = static_cast<int>(minY), high = static_cast<int>(canvas.Height() - maxY);
  const bool inside = left >= 0 && right >= 0 && low >= 0 && high >= 0 && canvas.Width() - left - right >= 1 &&
                      canvas.Height() - low - high >= 1;
  if (inside) {
    // The usual case: the placements lie inside the canvas, which is cut
    // down to them where it stands; or, for a sink that takes windows, left
    // standing with the window marked.
    if (m_sink && m_sink->takesResultWindow())
      m_resultWindow = m_canvasRows.RevealWindow(canvas, high, low, left, right);
    else
      m_canvasRows.Crop(canvas, high, low, left, right);
    m_canvasRows.Clear();
    for (CQuad& q : m_lastPlacements) q.Offset({-static_cast<double>(left), -static_cast<double>(low)});
    return;
  }
  m_canvasRows.Reveal(canvas, 0, canvas.Width(), 0, canvas.Height());
  m_canvasRows.Clear();
  if (canvas.CopyRect(canvas, -high, -low, -left, -right) != g_errorStatus.SuccessValue()) {
    // The uncropped canvas is still a good result.
    g_errorStatus.Succeed();
    return;
  }
  for (CQuad& q : m_lastPlacements) q.Offset({-static_cast<double>(left), -static_cast<double>(low)});
}

int CProjectRun::RunStitching() {
  CProject& project = g_runProject;
  const int count = project.GetImageCount();
  m_lastPlacements.clear();
  m_sourceSizes.assign(static_cast<size_t>(std::max(count, 0)), CDPoint{});
  if (count < 1) return g_errorStatus.FailUnknown(0);
  for (int i = 0; i < count; ++i)
    if (!project.GetImage(i)) return g_errorStatus.FailUnknown(0);

  const StitchSettings settings = StitchSettings::From(project);
  const bool automatic = project.m_autoStitch == 0;
  const bool preview = project.m_bPreview != 0;
  // Nothing looks at the canvas outside what was revealed for it: the
  // images' boxes, and around them what the automatic searches reach.
  m_canvasRows = RunCanvas(true);

  auto canvas = std::make_unique<CRasterImage>(m_sink);
  std::vector<CQuad> quads(static_cast<size_t>(count)), workingQuads(static_cast<size_t>(count));
  CRasterImage workingCanvas(m_sink);
  double workingScale = 1.0, previewScale = 1.0;
  uint32_t current = 0;  // the number of the image being handled

  struct Prepared {
    std::unique_ptr<CRasterImage> image, working;
    size_t decodedBytes = 0;  // the source's size as decoded
  };
  const int success = g_errorStatus.SuccessValue();

  // The sources after the first are decoded a few images ahead, side by
  // side, while the one before them is placed; the rest of their preparation
  // happens in list order.
  SourcePrefetch prefetch;
  int ahead = 1, nextLoad = 1;
  auto loadOf = [&](int i) {
    const CImage& rec = *project.GetImage(i);
    SourceLoad load;
    load.path = rec.m_path;
    load.number = static_cast<uint32_t>(rec.m_number);
    load.loadWidth = rec.LoadWidth();
    load.loadHeight = rec.LoadHeight();
    if (i > 0) load.kind = m_resultIsGrey ? SourceLoad::Kind::Grey : SourceLoad::Kind::Colour;
    load.rotation = -project.m_imageRotation;
    return load;
  };
  // Starts the loads up to image `last`.
  auto startUpTo = [&](int last) {
    for (; nextLoad <= last && nextLoad < count; ++nextLoad) prefetch.Start(loadOf(nextLoad));
  };
  auto prepare = [&](int i, Prepared& out) {
    CImage& rec = *project.GetImage(i);
    current = static_cast<uint32_t>(rec.m_number);
    if (i == 0) {
      // The first source sets the colour kind of the run (a turn keeps it).
      // The second is decoded beside it, as colour, the likely kind; after a
      // grey first image it is loaded again as grey.
      if (count >= 2) {
        SourceLoad second = loadOf(1);
        second.kind = SourceLoad::Kind::Colour;
        prefetch.Start(second);
        nextLoad = 2;
      }
      out.image = std::make_unique<CRasterImage>(m_sink);
      if (LoadSource(loadOf(0), *out.image) != success) return false;
      SetResultIsGrey(out.image->IsGrey() ? 1 : 0);
      if (m_resultIsGrey && count >= 2) {
        prefetch.Discard();
        nextLoad = 1;
      }
    } else {
      out.image = prefetch.Take(m_sink);
      if (!out.image) return false;
    }
    CRasterImage& img = *out.image;
    out.decodedBytes = img.ByteSize();
    if (i == 0) {
      const double s = StitchingScale(settings.resolution, img.Width(), img.Height());
      workingScale = automatic && !preview ? s : 1.0;
      previewScale = preview ? s : 1.0;
      // The canvas the layout will about fill: each further column and row
      // of images adds most of one image's side.
      int rows = 0, columns = 0;
      LayoutCounts(project, rows, columns);
      const double canvasBytes = static_cast<double>(img.ByteSize()) * previewScale * previewScale *
                                 (1.0 + 0.96 * std::max(columns - 1, 0)) * (1.0 + 0.96 * std::max(rows - 1, 0));
      ahead = SourcesAhead(omp_get_max_threads(), img.ByteSize(), static_cast<size_t>(std::min(canvasBytes, 1e18)));
    }
    if (preview && ReduceImageAndFlags(img, rec, previewScale) != success) return false;
    m_sourceSizes[static_cast<size_t>(i)] = {static_cast<double>(img.Width()), static_cast<double>(img.Height())};
    if (automatic) {
      out.working = std::make_unique<CRasterImage>(m_sink);
      const int w = static_cast<int>(img.Width() * workingScale + 0.5);
      const int h = static_cast<int>(img.Height() * workingScale + 0.5);
      const int r =
          w == img.Width() && h == img.Height() ? img.CopyTo(*out.working) : img.ResizeInto(*out.working, w, h, false);
      if (r != success) return false;
    }
    return true;
  };
  // Where sources are reprojected, the source placed and its reprojection
  // are both held for a moment: the next decode starts once the source is
  // freed, not beside that.
  const bool reprojected = SourcesReprojected(project);
  int placing = 0;
  auto startAhead = [&](int last) {
    if (!reprojected) startUpTo(last);
  };
  struct Hook {
    std::function<void()>& hook;
    ~Hook() { hook = nullptr; }
  } hook{m_sourceReprojected};
  if (reprojected) m_sourceReprojected = [&] { startUpTo(placing + ahead); };
  auto place = [&](int i, Prepared& prepared) {
    placing = i;
    current = static_cast<uint32_t>(project.GetImageNumber(i));
    const int r = automatic ? PlaceAutomatic(i, *canvas, workingCanvas, prepared.image, prepared.working, quads.data(),
                                             workingQuads.data(), workingScale)
                            : PlaceWithFlags(i, *canvas, prepared.image, quads.data());
    // Only a source still as decoded can take the next decode; a reprojected
    // or reduced one would be freed by that decode, and kept till then.
    if (nextLoad < count && prepared.image && prepared.image->ByteSize() == prepared.decodedBytes)
      prefetch.Recycle(std::move(prepared.image));
    prefetch.Release(std::move(prepared.image), std::move(prepared.working));
    return r == success;
  };
  // Everything the run holds is released with it; no result is left behind.
  auto fail = [&]() {
    prefetch.Discard();
    canvas.reset();
    m_resultWindow = ImageWindow{};
    m_lastPlacements.clear();
    return g_errorStatus.FailAtImage(current);
  };

  {
    // The second source is ready before the first is placed: no more
    // decodes run beside the first placement than beside any other.
    Prepared first, second;
    if (!prepare(0, first)) return fail();
    // Sources placed by flags as they are, with the sizes their records
    // give: the result's size is known before anything is drawn.
    if (!automatic && !reprojected && !preview && project.m_imageRotation == 0 &&
        CheckFlagLayoutSize(first.image->Width(), first.image->Height()) != success)
      return fail();
    startUpTo(ahead);
    if (count >= 2 && !prepare(1, second)) return fail();
    if (!place(0, first)) return fail();
    startAhead(1 + ahead);
    if (count >= 2 && !place(1, second)) return fail();
  }
  for (int i = 2; i < count; ++i) {
    Prepared next;
    if (!prepare(i, next)) return fail();
    startAhead(i + ahead);
    if (!place(i, next)) return fail();
  }
  workingCanvas.Free();
  workingQuads.clear();

  if (automatic && !preview) DeriveFlagsFromOverlaps(quads.data());
  CropToContent(*canvas, quads.data());
  if (project.m_antiAliasing && project.m_type == kTypePhotoStitching) {
    current = 0;
    // A window is sharpened as the picture it stands for: its edges repeat.
    const int r = m_resultWindow.width > 0 ? canvas->Sharpen(700, m_resultWindow) : canvas->Sharpen(700);
    if (r != success) return fail();
  }
  SetResult(std::move(canvas));
  return g_errorStatus.Succeed();
}

}  // namespace rovane
