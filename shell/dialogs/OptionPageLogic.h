// The arithmetic of the option pages and of the automatic-stitching settings,
// apart from their widgets: what a typed text or an arrow step makes of a
// project field. Ranges come from the option table.
#pragma once

#include <string>

namespace rovane {

class CProject;

// Blending shown as a whole percent.
int BlendingPercent(double blending);
// A typed percent as the stored fraction, limited to the option's range.
double BlendingFromText(const std::string& text);
// The percent after `steps` arrow steps: tens, except that a step down from
// 1 to 9 lands on 0 and a step up from 91 to 99 on 100; never outside 0..100.
int BlendingAfterStep(int percent, int steps);

// The distortion a typed text gives, limited to its range.
int DistortionFromText(const std::string& text);
// The distortion after `steps` arrow steps, limited to its range.
int DistortionAfterStep(int distortion, int steps);

// Image Stitching: the stitching mode of manual stitching, which keeps the
// first row and column straight when the images are aligned.
int ManualStitchMode(bool alignImages);
// The mode after "Force first row..." changed: automatic stays automatic.
int StitchModeAfterAlign(int mode, bool alignImages);

// The rotation limit as the settings dialog shows it: no decimals from 10,
// one below.
std::string RotationText(double degrees);
// Reads a typed rotation: true with the value when it is a number within the
// option's range. A text reading as 0 is a number only when it is "0",
// "0.0" or "0.".
bool RotationFromText(const std::string& text, double& degrees);

// The project a Lens Wizard lens is saved from: the working copy while it
// holds this project's last Lens Wizard result (no run active, the same
// creation time and type, a focal length found), else `current`.
const CProject& LensProjectToSave(const CProject& current, const CProject& runCopy, bool runActive);

}  // namespace rovane
