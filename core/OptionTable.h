// The options a project keeps between projects, each named once with its
// name in the settings store, its default and the range its options page
// allows. The settings reader and writer, the option resets, a run's settings
// (which limit what a project file holds to these ranges) and the option
// pages read them here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace rovane {

enum class Option : int {
  // The options of each type's section.
  kAutoStitch,
  kBlending,
  kAutoColors,
  kAntiAliasing,
  kPreviousProject,
  kAlignImages,
  kDistortion,
  kProjectionType,
  kFineTuning,
  kSuffix,
  kResultFolder,
  kFlagLock,
  // The lens of the Photo Stitching section.
  kFocalLength,
  kTilt,
  kFilmFormat,
  kFisheye,
  kAutoFitLens,
  kActiveStockLens,
  // The automatic-stitching advanced options.
  kResolution,
  kOverlapFrom,
  kOverlapTo,
  kPerpendicular,
  kPerpendicularPhoto,
  kRotationLimit,
  kCount
};

struct OptionEntry {
  Option option;
  const char* key;  // the value's name in its settings section
  // Numbers: the default and the range. Reals are stored as the value x 100.
  double defaultValue;
  double minimum;
  double maximum;
  // Texts: the default (numbers: null).
  const char* textDefault;
};

// In the order of Option.
inline constexpr OptionEntry kOptionTable[] = {
    {Option::kAutoStitch, "auto stitch", 0, 0, 2, nullptr},   // 0 automatic, 1 one flag, 2 two flags per pair
    {Option::kBlending, "blending", 0.4, 0.0, 1.0, nullptr},  // a fraction of the overlap
    {Option::kAutoColors, "auto colors", 1, 0, 1, nullptr},
    {Option::kAntiAliasing, "anti-aliasing", 1, 0, 1, nullptr},
    {Option::kPreviousProject, "previous project", 0, 0, 1, nullptr},
    {Option::kAlignImages, "align images", 0, 0, 1, nullptr},
    {Option::kDistortion, "distortion", 0, -25, 25, nullptr},
    {Option::kProjectionType, "projection type", 1, 0, 3, nullptr},  // 1 sphere, 2 cylinder
    {Option::kFineTuning, "fine tunning", 0, 0, 1, nullptr},
    // Cropping's suffix; the other types keep the saved result's file name in
    // the same field and start it empty.
    {Option::kSuffix, "suffix", 0, 0, 0, "Cropped"},
    {Option::kResultFolder, "folder", 0, 0, 0, ""},
    {Option::kFlagLock, "flag lock", 0, 0, 1, nullptr},
    {Option::kFocalLength, "focal length", 32.0, 0.0, 300.0, nullptr},  // mm; 0 until a lens is found
    {Option::kTilt, "tilt", 0.0, -75.0, 75.0, nullptr},                    // degrees
    {Option::kFilmFormat, "film format", 0, 0, 6, nullptr},
    {Option::kFisheye, "fisheye", 0, 0, 1, nullptr},
    {Option::kAutoFitLens, "auto fit lens", 1, 0, 2, nullptr},  // 1 the project's lens, 2 the stock lens
    {Option::kActiveStockLens, "active stock lens", 0, 0, 0, ""},
    {Option::kResolution, "resolution", 1, 1, 5, nullptr},
    {Option::kOverlapFrom, "overlap from", 12, 10, 95, nullptr},  // percent
    {Option::kOverlapTo, "overlap to", 70, 15, 100, nullptr},     // percent
    {Option::kPerpendicular, "perpendicular", 15, 0, 50, nullptr},
    {Option::kPerpendicularPhoto, "perpendicularphoto", 7, 0, 50, nullptr},
    {Option::kRotationLimit, "rotation", 6.0, 0.0, 15.0, nullptr},  // degrees
};

constexpr bool OptionTableInOrder() {
  for (size_t i = 0; i < std::size(kOptionTable); ++i)
    if (static_cast<size_t>(kOptionTable[i].option) != i) return false;
  return std::size(kOptionTable) == static_cast<size_t>(Option::kCount);
}
static_assert(OptionTableInOrder());

constexpr const OptionEntry& OptionEntryOf(Option option) { return kOptionTable[static_cast<int>(option)]; }
constexpr const char* OptionKey(Option option) { return OptionEntryOf(option).key; }
constexpr int32_t IntOptionDefault(Option option) { return static_cast<int32_t>(OptionEntryOf(option).defaultValue); }
constexpr double RealOptionDefault(Option option) { return OptionEntryOf(option).defaultValue; }

// A value limited to the option's range.
constexpr int ClampToOption(Option option, int value) {
  const OptionEntry& s = OptionEntryOf(option);
  return std::clamp(value, static_cast<int>(s.minimum), static_cast<int>(s.maximum));
}
// Not a number counts as the minimum.
constexpr double ClampToOption(Option option, double value) {
  const OptionEntry& s = OptionEntryOf(option);
  return value > s.minimum ? std::min(value, s.maximum) : s.minimum;
}

}  // namespace rovane
