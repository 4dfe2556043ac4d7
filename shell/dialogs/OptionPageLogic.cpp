/*
 * Converts option-page values between their stored form, their text and arrow steps, clamping them
 * to the option table's ranges, and picks which project holds the lens to save after a Lens Wizard
 * run.
 */
#include "shell/dialogs/OptionPageLogic.h"

#include <algorithm>
#include <cmath>

#include "core/Numbers.h"
#include "core/OptionTable.h"
#include "core/Project.h"

namespace rovane {

namespace {
constexpr int kPercentMax = 100;
constexpr int kBlendingStep = 10;
}  // namespace

// Rounds half up: 0.125 gives floor(12.5 + 0.5) = 13.
int BlendingPercent(double blending) { return static_cast<int>(std::floor(blending * kPercentMax + 0.5)); }

double BlendingFromText(const std::string& text) {
  return ClampToOption(Option::kBlending, static_cast<double>(LeadingInteger(text)) / kPercentMax);
}

int BlendingAfterStep(int percent, int steps) {
  // Steps of ten snap to the ends from inside the last step: 5 stepped down gives 0 and 95 stepped
  // up gives 100, where 35 stepped up gives 45.
  if (steps < 0 && percent > 0 && percent < kBlendingStep) return 0;
  if (steps > 0 && percent > kPercentMax - kBlendingStep && percent < kPercentMax) return kPercentMax;
  return std::clamp(percent + kBlendingStep * steps, 0, kPercentMax);
}

int DistortionFromText(const std::string& text) {
  // The first clamp keeps a huge typed number from overflowing int before the option's own range
  // applies.
  const long v = std::clamp<long>(LeadingInteger(text), -1000, 1000);
  return ClampToOption(Option::kDistortion, static_cast<int>(v));
}

int DistortionAfterStep(int distortion, int steps) { return ClampToOption(Option::kDistortion, distortion + steps); }

int ManualStitchMode(bool alignImages) { return alignImages ? 1 : 2; }

int StitchModeAfterAlign(int mode, bool alignImages) { return mode == 0 ? 0 : ManualStitchMode(alignImages); }

std::string RotationText(double degrees) { return FormatFixed(degrees, degrees >= 10.0 ? 0 : 1); }

bool RotationFromText(const std::string& text, double& degrees) {
  const double f = LeadingReal(text);
  // A zero result counts as a number only for the exact texts "0", "0.0" and "0.", so text such as
  // "00" is refused.
  const bool isNumber = f != 0.0 || text == "0" || text == "0.0" || text == "0.";
  const OptionEntry& range = OptionEntryOf(Option::kRotationLimit);
  if (!isNumber || !(f >= range.minimum && f <= range.maximum)) return false;
  degrees = f;
  return true;
}

const CProject& LensProjectToSave(const CProject& current, const CProject& runCopy, bool runActive) {
  const bool wizard = runCopy.m_type == kTypeLensWizard2 || runCopy.m_type == kTypeLensWizard3;
  // The run copy wins only when no run is active, it is a Lens Wizard project of the current
  // project's type and creation time, and it has a non-zero focal length.
  if (!runActive && wizard && runCopy.m_type == current.m_type && runCopy.m_creationTime == current.m_creationTime &&
      runCopy.m_focalLength != 0.0)
    return runCopy;
  return current;
}

}  // namespace rovane
