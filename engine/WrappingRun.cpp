// The 360 Wrapping run: the first image is cut along its flag rectangle into
// the result, its two ends colour-matched and blended so that the panorama
// closes without a seam in a virtual reality viewer.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "engine/ColorMatcher.h"
#include "engine/FlagRectangle.h"
#include "engine/MosaicRenderer.h"
#include "engine/ProjectRun.h"

namespace rovane {

int CProjectRun::RunWrapping360() {
  const CProject& project = g_runProject;
  CColorMatcher matcher(m_sink);
  CMosaicRenderer renderer(m_sink);
  CRasterImage source(m_sink);
  auto result = std::make_unique<CRasterImage>(m_sink);

  const CImage* image = project.GetImage(0);
  if (!image) return g_errorStatus.FailUnknown(1);
  // Flags 0, 1 and 3 frame the wrap and 4 and 5 mark the two ends: without
  // them there is no rectangle to wrap (an image from an older or damaged file).
  if (image->FlagsInUse() < 6) return g_errorStatus.Fail(kStatusMissingWrapFlags, 1);
  if (source.LoadFromFile(image->m_path, 1, image->LoadWidth(), image->LoadHeight(), 1, false) !=
      g_errorStatus.SuccessValue()) {
    return g_errorStatus.FailAtImage(1);
  }
  // The right flag marks where the scene at the left flag comes round again:
  // one turn to its right. Dragged to its left, it would wrap a sliver of
  // the strip turned upside down.
  const CDPoint left = image->GetFlagA(0), right = image->GetFlagA(1);
  const double leastTurn = std::max(1.0, source.Width() / 50.0);
  if (!(right.x - left.x >= leastTurn)) {
    char detail[320];
    std::snprintf(detail, sizeof detail,
                  "The right flag (x = %.0f) lies %s the left flag (x = %.0f).\nPlace the right flag one turn to "
                  "the right of the left one, where the scene at the left flag comes round again.",
                  right.x, right.x < left.x ? "to the left of" : "too close to", left.x);
    g_errorStatus.FailWithDetail(kStatusWrapFlagsReversed, detail);
    return g_errorStatus.FailAtImage(1);
  }
  const FlagRectangle rect = BuildFlagRectangle(left, right, image->GetFlagA(3));
  if (CheckResultSize(rect.width, rect.height, false, 1) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailureValue();
  if (result->CreateLike(source, 0, rect.height - source.Height(), 0, rect.width - source.Width()) !=
      g_errorStatus.SuccessValue()) {
    return g_errorStatus.FailAtImage(1);
  }

  ColourTables tables;
  InitIdentityLuts(tables);
  if (project.m_autoColors &&
      matcher.MatchExtremities(tables, *result, source, rect.UprightSourceQuad()) != g_errorStatus.SuccessValue()) {
    if (g_errorStatus.GetCode() != kStatusCannotAdjustColours || g_errorStatus.IsFailed())
      return g_errorStatus.FailAtImage(1);
    // The user is told, and the ends are joined without colour correction.
    g_errorStatus.Report();
    InitIdentityLuts(tables);
  }

  if (renderer.WarpImagePlain(*result, source, rect.OutputQuad(), rect.UprightSourceQuad(), project.m_blending, tables,
                              1, 0, project.m_antiAliasing) != g_errorStatus.SuccessValue()) {
    return g_errorStatus.FailAtImage(1);
  }
  if (project.m_antiAliasing && result->Sharpen(600) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailAtImage(1);
  source.Free();
  SetResult(std::move(result));
  return g_errorStatus.Succeed();
}

}  // namespace rovane
