// Loading and saving a raster image through the imaging layer, with progress
// per band of rows to the owner and the load-and-save stop test.
//
// Each load or save keeps its own progress state (the last percent sent) and
// computes the percent from the rows done, so loads on two threads never mix
// their figures and the percent never passes 100.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/ErrorStatus.h"
#include "core/RasterImage.h"
#include "core/RunState.h"
#include "core/SaveRules.h"
#include "platform/ImageCodec.h"
#include "platform/SaveTarget.h"

namespace rovane {

// A refused save target is reported with the status of the same number.
static_assert(static_cast<int>(kSaveTargetNotRegular) == kStatusTargetNotRegular);
static_assert(static_cast<int>(kSaveTargetNotWritable) == kStatusTargetNotWritable);

namespace {

// The progress of one load or save.
class BandProgress {
 public:
  BandProgress(RunSink* sink, unsigned message, uint32_t id) : m_sink(sink), m_message(message), m_id(id) {}

  // Before the operation: false (and the sticky stop status recorded) when
  // a stop was requested; otherwise percent 0 goes out.
  bool Start() {
    if (LoadSaveStopRequested()) return false;
    Send(0);
    return true;
  }
  // After each band: false ends the operation on a stop request.
  bool Band(int rowsDone, int totalRows) {
    if (LoadSaveStopRequested()) return false;
    if (totalRows > 0) {
      long long done = rowsDone < 0 ? 0 : rowsDone;
      if (done > totalRows) done = totalRows;
      Send(static_cast<int>(done * 100 / totalRows));
    }
    return true;
  }
  BandCallback Callback() {
    return [this](int done, int total) { return Band(done, total); };
  }

 private:
  void Send(int percent) {
    if (percent != m_lastPercent && m_sink) m_sink->notify(m_message, m_id, percent);
    m_lastPercent = percent;
  }
  RunSink* m_sink;
  unsigned m_message;
  uint32_t m_id;
  int m_lastPercent = -1;
};

}  // namespace

SaveOptions MakeSaveOptions(int format, int bitsPerPixel, int qualityFactor, int dithering, bool grey) {
  SaveOptions options;
  options.format = format;
  options.bitsPerPixel = bitsPerPixel;
  options.dithering = dithering == 1 ? 5 : (dithering == 2 ? 0 : 1);
  options.qualityFactor = QualityFactorInUse(qualityFactor);
  if (options.qualityFactor == 0 && (format == kFormatTIFFJPEG || (format == kFormatJPEG && bitsPerPixel == 8)))
    options.qualityFactor = kBestQualityFactor;
  options.greyTiffFlag = format == kFormatTIFF && grey;
  return options;
}

namespace {

// Names the file in the status when the load or save it guards fails.
class FileOnFailure {
 public:
  explicit FileOnFailure(const std::string& path) : m_path(path) {}
  ~FileOnFailure() {
    if (!m_succeeded) g_errorStatus.SetFailedFile(m_path);
  }
  int Succeeded(int value) {
    m_succeeded = true;
    return value;
  }

 private:
  const std::string& m_path;
  bool m_succeeded = false;
};

}  // namespace

int CRasterImage::LoadFromFile(const std::string& path, uint32_t progressId, int loadWidth, int loadHeight,
                               int progressTarget, bool forceGrey) {
  FileOnFailure naming(path);
  // A picture of the same size decodes into the memory of the one it
  // replaces: no fresh pages to fault in, none to give back.
  const size_t previousBytes = IsLoaded() ? ByteSize() : 0;
  std::unique_ptr<uint8_t, void (*)(void*)> previous(Release(), std::free);
  Free();
  m_progressTarget = progressTarget;
  BandProgress progress(m_owner, progressTarget == 1 ? WM_RESULT_LOAD_PROGRESS : WM_LOAD_PROGRESS, progressId);

  FileInputStream in(path);
  if (!in.Ok()) return g_errorStatus.Fail(in.OpenError());
  int code = kImgSuccess;
  std::unique_ptr<ImageDecoder> decoder = OpenDecoder(in, code);
  if (!decoder) return g_errorStatus.Fail(code);
  // Only the multi-resolution formats look at the size asked for.
  decoder->SetLoadSize(loadWidth, loadHeight);
  ImageInfo info;
  code = decoder->ReadHeader(info);
  if (code != kImgSuccess) return g_errorStatus.Fail(code);

  if (!progress.Start()) return g_errorStatus.FailureValue();

  const int channels = info.grey ? 1 : 3;
  uint8_t* pixels = nullptr;
  if (previous && previousBytes == static_cast<size_t>(info.width) * static_cast<size_t>(info.height) * channels) {
    pixels = previous.release();
  } else {
    previous.reset();
    pixels = AllocatePixels(info.width, info.height, channels, false);
  }
  if (!pixels) return g_errorStatus.FailureValue();
  code = decoder->Decode(pixels, static_cast<size_t>(info.width) * channels, progress.Callback());
  if (code != kImgSuccess) {
    // Nothing half-loaded is kept.
    std::free(pixels);
    if (code == kImgAborted && g_errorStatus.IsFailed()) return g_errorStatus.FailureValue();
    return g_errorStatus.Fail(code);
  }
  Adopt(pixels, info.width, info.height, info.grey);

  // Every held image is 8-bit grey or 24-bit colour: the decoder already
  // delivers 1-bit, grey and grey-palette pictures as grey, everything else as
  // colour; force grey turns colour into grey.
  if (forceGrey && !info.grey && ToGrey() != g_errorStatus.SuccessValue()) {
    Free();
    return g_errorStatus.FailureValue();
  }
  m_fileFormat = info.format;
  m_fileName = path;
  m_xResolution = info.xResolution;
  m_yResolution = info.yResolution;
  return naming.Succeeded(g_errorStatus.Succeed());
}

int CRasterImage::SaveToFile(const std::string& path, int format, int bitsPerPixel, int qualityFactor,
                             uint32_t progressId, int progressTarget, int dithering) {
  if (!IsLoaded()) return g_errorStatus.FailUnknown(0);
  m_progressTarget = progressTarget;
  // The depth asked for may change the image itself: 0 (grey) and 1 (bitonal)
  // make a colour image grey, 24 makes a grey image colour.
  if (SaveChangesPicture(bitsPerPixel) && (IsGrey() ? To24Bit() : ToGrey()) != g_errorStatus.SuccessValue())
    return g_errorStatus.FailureValue();
  return SaveWindowToFile(ImageWindow{0, 0, Width(), Height()}, path, format, bitsPerPixel, qualityFactor, progressId,
                          progressTarget, dithering);
}

bool CRasterImage::SaveChangesPicture(int bitsPerPixel) const {
  return ((bitsPerPixel == 0 || bitsPerPixel == 1) && !IsGrey()) || (bitsPerPixel == 24 && IsGrey());
}

int CRasterImage::SaveWindowToFile(const ImageWindow& window, const std::string& path, int format, int bitsPerPixel,
                                   int qualityFactor, uint32_t progressId, int progressTarget, int dithering) {
  if (!IsLoaded() || SaveChangesPicture(bitsPerPixel) || window.width < 1 || window.height < 1 || window.top < 0 ||
      window.left < 0 || window.width > Width() - window.left || window.height > Height() - window.top)
    return g_errorStatus.FailUnknown(0);
  return WriteWindow(window, path, format, bitsPerPixel == 0 ? 8 : bitsPerPixel, qualityFactor, progressId,
                     progressTarget, dithering);
}

int CRasterImage::WriteWindow(const ImageWindow& window, const std::string& path, int format, int bits,
                              int qualityFactor, uint32_t progressId, int progressTarget, int dithering) {
  m_progressTarget = progressTarget;
  BandProgress progress(m_owner, progressTarget == 1 ? WM_RESULT_SAVE_PROGRESS : WM_SAVE_PROGRESS, progressId);
  const SaveOptions options = MakeSaveOptions(format, bits, qualityFactor, dithering, IsGrey());
  if (!progress.Start()) return g_errorStatus.FailureValue();

  ImageView view;
  view.pixels = Row(window.top) + static_cast<size_t>(window.left) * static_cast<size_t>(BytesPerPixel());
  view.stride = RowBytes();
  view.width = window.width;
  view.height = window.height;
  view.grey = IsGrey();
  view.xResolution = m_xResolution;
  view.yResolution = m_yResolution;
  FileOnFailure naming(path);
  const int code = WriteImageFile(path, view, options, progress.Callback());
  if (code != kImgSuccess) {
    if (code == kImgAborted && g_errorStatus.IsFailed()) return g_errorStatus.FailureValue();
    return g_errorStatus.Fail(code);
  }
  m_fileFormat = format;
  m_fileName = path;
  return naming.Succeeded(g_errorStatus.Succeed());
}

}  // namespace rovane
