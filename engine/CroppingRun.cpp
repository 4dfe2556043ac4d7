// The Cropping run: each source image is cut along the rectangle of its flags
// and saved beside it (or in the chosen folder) under a suffixed name. It has
// no result image.
#include <filesystem>
#include <string>
#include <vector>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "engine/ColorMatcher.h"
#include "engine/FlagRectangle.h"
#include "engine/MosaicRenderer.h"
#include "engine/ProjectRun.h"
#include "platform/ImageCodec.h"
#include "platform/SaveTarget.h"

namespace rovane {

namespace {

// The format a load of the image would report, read from the file's header
// only. Records the imaging layer's code on failure.
int ProbeLoadFormat(const CImage& image, int& format) {
  FileInputStream in(image.m_path);
  if (!in.Ok()) return g_errorStatus.Fail(in.OpenError());
  int code = kImgSuccess;
  std::unique_ptr<ImageDecoder> decoder = OpenDecoder(in, code);
  if (!decoder) return g_errorStatus.Fail(code);
  decoder->SetLoadSize(image.LoadWidth(), image.LoadHeight());
  ImageInfo info;
  code = decoder->ReadHeader(info);
  if (code != kImgSuccess) return g_errorStatus.Fail(code);
  format = info.format;
  return g_errorStatus.SuccessValue();
}

// True when `output` names the existing file `source` (by any path to it).
bool IsSameFile(const std::string& output, const std::string& source) {
  std::error_code ec;
  if (!std::filesystem::exists(output, ec) || ec) return false;
  const bool same = std::filesystem::equivalent(output, source, ec);
  return same && !ec;
}

}  // namespace

int CProjectRun::RunCropping() {
  const CProject& project = g_runProject;
  const int count = project.GetImageCount();

  // Every name is known before anything is written: a crop must never be
  // saved over a source image, its own or another of the project's.
  std::vector<std::string> names(count);
  std::vector<int> formats(count);
  for (int i = 0; i < count; ++i) {
    const uint32_t k = static_cast<uint32_t>(i + 1);
    const CImage* image = project.GetImage(i);
    if (!image) return g_errorStatus.FailUnknown(k);
    int sourceFormat = 0;
    if (ProbeLoadFormat(*image, sourceFormat) != g_errorStatus.SuccessValue()) return g_errorStatus.FailAtImage(k);
    formats[i] = CroppedFileFormat(sourceFormat);
    names[i] = CroppedFileName(image->m_path, project.m_resultFolder, project.m_suffix, formats[i]);
  }
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      if (IsSameFile(names[i], project.GetImage(j)->m_path))
        return g_errorStatus.Fail(kStatusNeedSuffix, static_cast<uint32_t>(i + 1));
    }
    // Nor over what no save may replace (a pipe, a device, a file this
    // person may not write): known now, before the first crop is written.
    if (const int code = ResolveSaveTarget(names[i]).code; code != kSaveTargetOk)
      return g_errorStatus.FailForFile(code, names[i], static_cast<uint32_t>(i + 1));
  }

  for (int i = 0; i < count; ++i) {
    const uint32_t k = static_cast<uint32_t>(i + 1);
    const CImage& image = *project.GetImage(i);
    CRasterImage source(m_sink);
    CRasterImage output(m_sink);
    ColourTables tables;
    InitIdentityLuts(tables);
    CMosaicRenderer renderer(m_sink);

    if (source.LoadFromFile(image.m_path, k, image.LoadWidth(), image.LoadHeight(), 1, false) !=
            g_errorStatus.SuccessValue() ||
        source.Rotate(-project.m_imageRotation) != g_errorStatus.SuccessValue()) {
      return g_errorStatus.FailAtImage(k);
    }
    const FlagRectangle rect = BuildFlagRectangle(image.GetFlagA(0), image.GetFlagA(1), image.GetFlagA(3));
    if (output.CreateLike(source, 0, rect.height - source.Height(), 0, rect.width - source.Width()) !=
            g_errorStatus.SuccessValue() ||
        renderer.WarpImagePlain(output, source, rect.OutputQuad(), rect.UprightSourceQuad(), 0.0, tables, k, 0,
                                project.m_antiAliasing) != g_errorStatus.SuccessValue()) {
      return g_errorStatus.FailAtImage(k);
    }
    source.Free();
    if (output.SaveToFile(names[i], formats[i], output.BitsPerPixel(), 2, k, 1, 0) != g_errorStatus.SuccessValue())
      return g_errorStatus.FailAtImage(k);
  }
  return g_errorStatus.Succeed();
}

}  // namespace rovane
