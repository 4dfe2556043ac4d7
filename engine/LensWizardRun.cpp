// The Lens Wizard run (two or three photos): solves the camera's lens from the
// flags the user put on the photos' overlaps, optionally fine-tunes focal
// length and tilt by correlation, and stitches the photos with that lens so
// that the user can judge it. The lens is left in the working copy, where the
// completion handler offers to save it as a stock lens.
#include <memory>
#include <vector>

#include "core/ErrorStatus.h"
#include "engine/ColorMatcher.h"
#include "engine/LensSearch.h"
#include "engine/ProjectRun.h"
#include "engine/StitchingRun.h"
#include "engine/StitchingSteps.h"
#include "registration/LensModel.h"

namespace rovane {

namespace {

// The flags the solver reads: for two photos points 0 to 6 of both; for three,
// points 4 to 7 of the first and second photo (their overlap) and points 0 to
// 3 of the second and third (theirs), the second photo's array holding both.
struct SolverFlags {
  CDPoint first[7];
  CDPoint second[11];
  CDPoint third[4];
  int pairs = 0;
};

SolverFlags FlagsForSolver(const CProject& p, bool three) {
  SolverFlags f;
  const CImage& one = *p.GetImage(0);
  const CImage& two = *p.GetImage(1);
  if (!three) {
    for (int k = 0; k < 7; ++k) {
      f.first[k] = one.GetFlagA(k);
      f.second[k] = two.GetFlagA(k);
    }
    f.pairs = one.FlagsInUse();
    return f;
  }
  const CImage& last = *p.GetImage(2);
  for (int k = 0; k < 4; ++k) {
    f.first[k] = one.GetFlagA(4 + k);
    f.second[k] = two.GetFlagA(4 + k);
    f.second[4 + k] = two.GetFlagA(k);
    f.third[k] = last.GetFlagA(k);
  }
  f.pairs = 4;
  return f;
}

}  // namespace

int CProjectRun::RunLensWizard() {
  CProject& project = g_runProject;
  const bool three = project.m_type == kTypeLensWizard3;
  const int count = three ? 3 : 2;
  if (project.GetImageCount() < count) return g_errorStatus.FailUnknown(0);
  for (int i = 0; i < count; ++i)
    if (!project.GetImage(i)) return g_errorStatus.FailUnknown(0);
  const int success = g_errorStatus.SuccessValue();

  CLensModel lens(m_sink);
  CColorMatcher matcher(m_sink);
  uint32_t current = static_cast<uint32_t>(project.GetImageNumber(0));
  auto canvas = std::make_unique<CRasterImage>(m_sink);
  auto fail = [&]() {
    canvas.reset();
    return g_errorStatus.FailAtImage(current);
  };

  // The photos are stitched as the Wizard shows every lens: colours matched,
  // half-blended seams, nearest sampling, in 35 mm terms.
  project.m_autoColors = 1;
  project.m_antiAliasing = 0;
  project.m_blending = RealOptionDefault(Option::kBlending);
  project.m_filmFormat = kFilm35mm;

  // The lens from the flags, for photos of the first image's size (the
  // solver takes width, then height).
  {
    SolverFlags flags = FlagsForSolver(project, three);
    const CImage& first = *project.GetImage(0);
    LensParameters solved;
    if (lens.SolveLensFromFlags(solved, flags.first, flags.second, three ? flags.third : nullptr, flags.pairs,
                                three ? 3 : 2, first.Width(), first.Height(), project.m_arrangement) != success) {
      return fail();
    }
    project.SetLens(solved);
  }

  // The photos, in the colour kind of the first, turned, and reduced for a preview.
  const bool preview = project.m_bPreview != 0;
  std::vector<std::unique_ptr<CRasterImage>> photos(static_cast<size_t>(count));
  double scale = 1.0;
  for (int i = 0; i < count; ++i) {
    CImage& record = *project.GetImage(i);
    current = static_cast<uint32_t>(record.m_number);
    auto photo = std::make_unique<CRasterImage>(m_sink);
    if (photo->LoadFromFile(record.m_path, current, record.LoadWidth(), record.LoadHeight(), 1, false) != success)
      return fail();
    if (i == 0) {
      SetResultIsGrey(photo->IsGrey() ? 1 : 0);
    } else if (m_resultIsGrey && !photo->IsGrey()) {
      if (photo->ToGrey() != success) return fail();
    } else if (!m_resultIsGrey && photo->IsGrey()) {
      if (photo->To24Bit() != success) return fail();
    }
    if (photo->Rotate(-project.m_imageRotation) != success) return fail();
    if (i == 0) scale = StitchingScale(project.m_resolution, photo->Width(), photo->Height());
    if (preview && ReduceImageAndFlags(*photo, record, scale) != success) return fail();
    photos[static_cast<size_t>(i)] = std::move(photo);
  }

  // Fine tuning around the solved lens, at the working size.
  if (project.m_fineTuning) {
    current = 0;
    const double solvedFocal = project.m_focalLength, solvedTilt = project.m_tilt;
    CDPoint pair[2];
    if (preview) {
      if (SearchLensParametersWizard(*photos[0], *photos[1], pair) != success) return fail();
    } else {
      CRasterImage small1(m_sink), small2(m_sink);
      const auto reduce = [scale, success](const CRasterImage& from, CRasterImage& to) {
        return from.ResizeInto(to, static_cast<int>(from.Width() * scale + 0.5),
                               static_cast<int>(from.Height() * scale + 0.5), false) == success;
      };
      if (!reduce(*photos[0], small1) || !reduce(*photos[1], small2)) return fail();
      // The search reads the flag pair of the first overlap, on the reduced photos.
      const int k = three ? 4 : 0;
      CImage& record1 = *project.GetImage(0);
      CImage& record2 = *project.GetImage(1);
      const CDPointValue full1 = record1.m_flagsA[k], full2 = record2.m_flagsA[k];
      record1.m_flagsA[k] = CDPoint(full1) * scale;
      record2.m_flagsA[k] = CDPoint(full2) * scale;
      const int found = SearchLensParametersWizard(small1, small2, pair);
      record1.m_flagsA[k] = full1;
      record2.m_flagsA[k] = full2;
      if (found != success) return fail();
      for (int i = 0; i < 2; ++i) {
        if (pair[i].x >= 0) pair[i] = pair[i] / scale;
      }
    }
    // The grid cannot tell lenses apart that misplace the overlap by less
    // than a pixel: the final stage, on the photos as they are stitched.
    if (pair[0].x >= 0) RefineLensOverWholeOverlap(*photos[0], *photos[1], pair, solvedFocal, solvedTilt);
  }

  // Every photo reprojected onto the sphere with that lens, placed by its
  // flag pair with the previous photo, and stitched.
  std::vector<CQuad> quads(static_cast<size_t>(project.GetImageCount()));
  for (int i = 0; i < count; ++i) {
    CImage& record = *project.GetImage(i);
    current = static_cast<uint32_t>(record.m_number);
    CDPoint points[8];
    for (int k = 0; k < 8; ++k) points[k] = record.m_flagsA[k];
    auto reprojected = std::make_unique<CRasterImage>(m_sink);
    if (lens.ProjectPhotoMode1(*photos[static_cast<size_t>(i)], *reprojected, project.Lens(), static_cast<int>(current),
                               points, 8, nullptr, 0, project.m_antiAliasing, project.m_arrangement) != success) {
      return fail();
    }
    photos[static_cast<size_t>(i)].reset();
    for (int k = 0; k < 8; ++k) record.m_flagsA[k] = points[k];
    if (FitQuadFromFlags(*reprojected, i, quads.data(), points, 4) != success) return fail();
    for (int k = 0; k < 4; ++k) record.m_flagsA[k] = points[k];
    if (CheckPlacedSize(quads.data(), i + 1, i + 1 < project.GetImageCount(), current) != success) return fail();
    if (GrowCanvas(*canvas, *reprojected, i, quads.data()) != success) return fail();
    ColourTables tables;
    if (ColourTablesForImage(matcher, tables, *canvas, *reprojected, quads[static_cast<size_t>(i)], current) !=
            success ||
        StitchOntoNeighbour(*canvas, *reprojected, quads.data(), tables, i) != success) {
      return fail();
    }
  }
  CropToContent(*canvas, quads.data());
  SetResult(std::move(canvas));
  return g_errorStatus.Succeed();
}

}  // namespace rovane
