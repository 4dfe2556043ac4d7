/*
 * Keeps one set of movie options for the whole process in a function-local static. FirstValues
 * fills the entries still at zero with defaults for the dialog, Remember stores the accepted set,
 * and Apply copies a set into the movie settings.
 */
#include "imagewin/MovieOptions.h"

#include <algorithm>


namespace rovane {

namespace {

QtvrOptionsModel::Values& Store() {
  static QtvrOptionsModel::Values values;
  return values;
}

// Zero counts as not set. Start and codec get no default, so a zero there is shown as it is.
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
  // Only the stored copy is limited: width 180 with start 270 is kept with start 180.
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

}  // namespace rovane
