#include "imagewin/MovieOptions.h"

#include <algorithm>

#include "panomovie/Mirvex.h"

namespace rovane {

namespace {

QtvrOptionsModel::Values& Store() {
  static QtvrOptionsModel::Values values;
  return values;
}

int OrDefault(int value, int fallback) { return value != 0 ? value : fallback; }

}  // namespace

QtvrOptionsModel::Values QtvrOptionsModel::FirstValues() {
  const Values& kept = Store();
  Values first = kept;
  first.movieQuality = OrDefault(kept.movieQuality, 4);
  first.width = OrDefault(kept.width, 360);
  first.viewWidth = OrDefault(kept.viewWidth, 400);
  first.viewHeight = OrDefault(kept.viewHeight, 300);
  return first;
}

void QtvrOptionsModel::Remember(const Values& chosen) {
  Store() = chosen;
  Store().start = std::min(chosen.start, chosen.width);
}

const QtvrOptionsModel::Values& QtvrOptionsModel::Remembered() { return Store(); }

void QtvrOptionsModel::Forget() { Store() = Values(); }

void QtvrOptionsModel::Apply(const Values& chosen, PanoMovieSettings& settings) {
  settings.movieQuality = chosen.movieQuality;
  settings.codec = chosen.codec;
  settings.panoramaWidth = chosen.width;
  settings.startPan = chosen.start;
  settings.viewWidth = chosen.viewWidth;
  settings.viewHeight = chosen.viewHeight;
}

std::string MovieResultMeaning(int code) {
  switch (code) {
    case MIRVEX_WIDER_THAN_TALL: return "The image is wider than tall.";
    case MIRVEX_PATH_TOO_LONG: return "A path is longer than 255 characters.";
    case MIRVEX_BAD_ARGUMENT: return "Bad argument or image.";
    case MIRVEX_FILE_NOT_FOUND: return "An input file or the output folder is missing.";
    case MIRVEX_IO_ERROR: return "Reading or writing failed.";
    case MIRVEX_NO_MEMORY: return "Not enough memory.";
    case MIRVEX_CODEC_ERROR: return "The codec failed on a tile.";
    case MIRVEX_CODEC_NOT_AVAILABLE: return "Codec not available.";
    case MIRVEX_CODEC_SIZE: return "The panorama cannot be fitted to the codec.";
    default: return {};
  }
}

}  // namespace rovane
