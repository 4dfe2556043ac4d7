// The lens of a camera as the user sets it and a stock lens stores it: what
// the lens model reprojects photos with and what the lens solver finds.
#pragma once

namespace rovane {

struct LensParameters {
  double focalLength = 0.0;    // mm
  double tilt = 0.0;           // degrees, the lens axis turned upwards for a positive angle
  double misalignmentH = 0.0;  // percent of the photo width
  double misalignmentV = 0.0;  // percent of the photo height
  int filmFormat = 0;          // index of the film format (the lens model's FilmFormat)
  int fisheye = 0;             // 1 for a fisheye lens
  int distortion = 0;          // -25 (pin-cushion) .. 25 (barrel)

  bool operator==(const LensParameters&) const = default;
};

// The project and a stock lens keep the lens in fields of the same names.
template <class Record>
LensParameters LensOf(const Record& r) {
  return {r.m_focalLength, r.m_tilt, r.m_misalignment1, r.m_misalignment2, r.m_filmFormat, r.m_fisheye, r.m_distortion};
}

template <class Record>
void SetLensOf(Record& r, const LensParameters& lens) {
  r.m_focalLength = lens.focalLength;
  r.m_tilt = lens.tilt;
  r.m_misalignment1 = lens.misalignmentH;
  r.m_misalignment2 = lens.misalignmentV;
  r.m_filmFormat = lens.filmFormat;
  r.m_fisheye = static_cast<decltype(r.m_fisheye)>(lens.fisheye);
  r.m_distortion = lens.distortion;
}

}  // namespace rovane
