// The library's one export.
#include <cstring>
#include <new>

#include "panomovie/Mirvex.h"
#include "panomovie/PanoramaMovie.h"

namespace {

// Paths keep the 255-character limit of the movie format's file names.
bool TooLong(const char* path) { return path && std::strlen(path) > 255; }

}  // namespace

extern "C" MIRVEX_EXPORT int VRPano_Rovane(const char* sourceImagePath, const char* hotSpotImagePath,
                                           const char* tileMoviePath, const char* outputPath, int movieQuality,
                                           int codec, int /*reserved*/, double panoramaWidth, double startPan,
                                           int viewWidth, int viewHeight, int /*showTiles: no window here*/) {
  if (TooLong(sourceImagePath) || TooLong(tileMoviePath) || TooLong(outputPath) || TooLong(hotSpotImagePath))
    return MIRVEX_PATH_TOO_LONG;
  if (!sourceImagePath || !outputPath) return MIRVEX_BAD_ARGUMENT;

  mirvex::PanoramaMovieRequest request;
  request.imagePath = sourceImagePath;
  request.hotSpotPath = hotSpotImagePath ? hotSpotImagePath : "";
  request.outputPath = outputPath;
  request.quality = mirvex::QualityForStep(movieQuality);
  request.codec = mirvex::CodecForNumber(codec);
  request.panoramaWidth = panoramaWidth;
  request.startPan = startPan;
  request.viewWidth = viewWidth;
  request.viewHeight = viewHeight;
  // Every failure inside is turned into a code; nothing may escape into the
  // caller, which may be C.
  try {
    return static_cast<int16_t>(mirvex::MakePanoramaMovie(request));
  } catch (const std::bad_alloc&) {
    return MIRVEX_NO_MEMORY;
  } catch (...) {
    return MIRVEX_IO_ERROR;
  }
}
