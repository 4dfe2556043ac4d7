// The movie options the desktop program remembers between movies, and what
// the movie writer's result codes mean to the user. Free of the GUI toolkit.
#pragma once

#include <string>

#include "engine/PanoMovie.h"

namespace rovane {

// The values the options dialog starts from and keeps: one set for the whole
// process, all 0 until the first movie.
class QtvrOptionsModel {
 public:
  struct Values {
    int movieQuality = 0;
    int codec = 0;
    int start = 0;
    int width = 0;
    int viewHeight = 0;
    int viewWidth = 0;
  };

  // Accepted ranges, checked when the dialog is confirmed.
  static constexpr int kQualityMin = 1, kQualityMax = 6;
  static constexpr int kDegreesMin = 0, kDegreesMax = 360;
  static constexpr int kViewMin = 0, kViewMax = 2048;

  // What the dialog shows first: the remembered values, with quality 4, width
  // 360 and a 400 x 300 viewer where nothing is remembered yet.
  static Values FirstValues();
  // OK: every value is kept, the start no further than the panorama's width.
  static void Remember(const Values& chosen);
  static const Values& Remembered();
  // Back to the state at start (tests).
  static void Forget();

  // The chosen values as movie settings; startPan holds the start position.
  static void Apply(const Values& chosen, PanoMovieSettings& settings);
};

}  // namespace rovane
