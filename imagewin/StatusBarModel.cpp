/*
 * Keeps each program pane's place on the bar, its text, its percent and how far its bar has been
 * drawn, and builds the texts for every progress message. Each operation first makes its pane
 * shown through Show and then stores the text; Progress also resets the drawn edge when the text
 * changes. The widget later calls Advance with the place's pixel bounds to learn which strip to
 * repaint, so the edge moves only when the widget draws.
 */
#include "imagewin/StatusBarModel.h"

#include <algorithm>
#include <charconv>

#include "core/Project.h"
#include "core/RunState.h"

namespace rovane {

const char* const StatusBarModel::kWidthSample = " Adjusting flag 15 on image 1000 ";
const char* const StatusBarModel::kIdleText = " Executing the project... ";

namespace {

// A number with one decimal, whatever the user's locale.
std::string OneDecimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  // to_chars always writes '.' as the separator; r.ptr marks the end of what it wrote.
  return std::string(buf, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------- places

StatusBarModel::Pane StatusBarModel::PaneAt(int place) const {
  for (int p = 0; p < kPaneCount; ++p)
    if (m_panes[p].place == place && place != 0) return static_cast<Pane>(p);
  return kPaneCount;
}

void StatusBarModel::Show(Pane pane) {
  if (IsShown(pane)) return;
  // The size and the Flag Assistant are one pane on the bar.
  const Pane partner = pane == kSize ? kFlagAssist : pane == kFlagAssist ? kSize : kPaneCount;
  int place = 0;
  if (partner != kPaneCount && IsShown(partner)) {
    place = m_panes[partner].place;
    m_panes[partner].place = 0;
  } else {
    // Otherwise the search runs from place kPlaces down, so the first pane shown takes place 4 and
    // the next one place 3.
    for (int p = kPlaces; p >= 1 && place == 0; --p)
      if (PaneAt(p) == kPaneCount) place = p;
  }
  // With all four places taken the pane stays hidden; later texts are still stored but not drawn.
  if (place == 0) return;
  State& s = m_panes[pane];
  s.place = place;
  // An edge of -1 makes the next Advance repaint the whole pane at its new place.
  s.edge = -1;
}

void StatusBarModel::Hide(Pane pane) {
  if (!IsShown(pane)) return;
  m_panes[pane].place = 0;
  m_panes[pane].edge = -1;
}

// ---------------------------------------------------------------- bars

int StatusBarModel::BarEdge(int left, int right, int percent) {
  const int p = std::clamp(percent, 0, 99);
  // Example: over [2, 200) at 50 percent, 2 + 198 * 50 / 99 = 102; at 99 or more the edge is 200.
  return left + (right - left) * p / 99;
}

StatusBarModel::Step StatusBarModel::Advance(Pane pane, int left, int right) {
  State& s = m_panes[pane];
  Step step;
  const int edge = BarEdge(left, right, s.percent);
  // A pane without a bar, a percent of 0 or less, or a drop below an edge already drawn resets the
  // edge to left and asks for the whole pane with no strip.
  if (!HasBar(pane) || s.percent <= 0 || (s.edge >= left && edge < s.edge)) {
    step.restart = true;
    step.from = step.to = left;
    s.edge = left;
    return step;
  }
  // An edge below left (-1 after Show or a new text) repaints the whole pane with the strip from
  // left; otherwise only the new strip is given. Example over [2, 200): edge 52, then 75 percent,
  // gives 52 to 152.
  step.restart = s.edge < left;
  step.from = step.restart ? left : s.edge;
  step.to = edge;
  s.edge = edge;
  return step;
}

StatusBarModel::Pane StatusBarModel::Progress(Pane pane, std::string text, int percent) {
  Show(pane);
  State& s = m_panes[pane];
  // A new text starts the bar again, so the text shown is always the one
  // that belongs to the strip beside it.
  if (text != s.text) s.edge = -1;
  s.text = std::move(text);
  s.percent = percent;
  return pane;
}

// ---------------------------------------------------------------- texts

std::string StatusBarModel::RunProgressText(int stage, int projectType, bool warping) {
  if (stage == 0) return kIdleText;
  const std::string n = std::to_string(stage);
  switch (projectType) {
    case kTypeImageStitching:
    case kTypePhotoStitching:
    case kTypeLensWizard2:
    case kTypeLensWizard3: return (warping ? "Warping image " : "Stitching image ") + n;
    case kTypeCropping: return "Cropping image " + n;
    case kType360Wrapping: return "Doing 360\u00b0 Wrapping";
    // Unknown project types fall back to the idle text, as stage 0 does.
    default: return kIdleText;
  }
}

std::string StatusBarModel::LoadText(int number) {
  if (number == 0) return "Loading resulting image";
  // Every number from 10001 up reads as the source image.
  if (number >= 10001) return "Loading source image";
  return "Loading image " + std::to_string(number);
}

std::string StatusBarModel::SaveText(int number) {
  switch (number) {
    case 0: return "Saving resulting image";
    case 10001: return "Saving scanned image";
    case 10002: return "Creating a temporary file";
    default: return "Saving image " + std::to_string(number);
  }
}

std::string StatusBarModel::CoordinatesText(double x, double y, bool firstShow) {
  return " x = " + OneDecimal(x) + (firstShow ? ",  y = " : ", y = ") + OneDecimal(y) + " ";
}

std::string StatusBarModel::ImageSizeText(int width, int height) {
  return " width = " + std::to_string(width) + ", height = " + std::to_string(height) + " ";
}

std::string StatusBarModel::FlagAssistText(uint32_t idAndImage) {
  // The low 16 bits are the flag id and the high 16 bits the image: 0x0003000F reads flag 15 on
  // image 3.
  return "Adjusting flag " + std::to_string(idAndImage & 0xFFFFu) + " on image " + std::to_string(idAndImage >> 16);
}

// ---------------------------------------------------------------- operations

void StatusBarModel::ShowCoordinates(double x, double y) {
  // Only the first show writes the text with the wider separator; later moves go through
  // SetCoordinates.
  if (IsShown(kCoordinates)) return;
  Show(kCoordinates);
  m_panes[kCoordinates].text = CoordinatesText(x, y, true);
}

void StatusBarModel::SetCoordinates(double x, double y) {
  Show(kCoordinates);
  m_panes[kCoordinates].text = CoordinatesText(x, y, false);
}

void StatusBarModel::ShowImageSize(int width, int height) {
  // Show hands the Flag Assistant's place to the size pane when that pane is shown.
  Show(kSize);
  m_panes[kSize].text = ImageSizeText(width, height);
}

// The project type comes from g_runProject and warping from the atomic g_warpingActive, both read
// at each call.
StatusBarModel::Pane StatusBarModel::ShowRunProgress(int stage, int percent) {
  // Stage 0 shows the idle text alone, without a bar.
  return Progress(kRun, RunProgressText(stage, g_runProject.m_type, g_warpingActive.load() != 0),
                  stage == 0 ? 0 : percent);
}

StatusBarModel::Pane StatusBarModel::ShowMatchProgress(int stage, int percent) {
  return Progress(kRun, "Positioning image " + std::to_string(stage), percent);
}

StatusBarModel::Pane StatusBarModel::ShowColorProgress(int percent) {
  return Progress(kRun, "Adjusting colors", percent);
}

StatusBarModel::Pane StatusBarModel::ShowWarpFactorsProgress(int percent) {
  return Progress(kRun, "Computing warping factors", percent);
}

StatusBarModel::Pane StatusBarModel::ShowLensTuneProgress(int percent) {
  return Progress(kRun, "Doing lens fine tuning", percent);
}

StatusBarModel::Pane StatusBarModel::ShowResultLoadProgress(int number, int percent) {
  return Progress(kRun, number != 0 ? "Loading image " + std::to_string(number) : LoadText(0), percent);
}

// Passing the run pane's own text leaves its drawn edge alone, so the bar keeps growing.
StatusBarModel::Pane StatusBarModel::ShowResultSaveProgress(int number, int percent) {
  // 0 keeps whatever the run pane says.
  return Progress(kRun, number != 0 ? "Saving resulting image " + std::to_string(number) : m_panes[kRun].text, percent);
}

StatusBarModel::Pane StatusBarModel::ShowLoadProgress(int number, int percent) {
  return Progress(kLoadSave, LoadText(number), percent);
}

StatusBarModel::Pane StatusBarModel::ShowSaveProgress(int number, int percent) {
  return Progress(kLoadSave, SaveText(number), percent);
}

StatusBarModel::Pane StatusBarModel::ShowLensTuneProgress2(int percent) {
  // Uses the load/save pane, unlike ShowLensTuneProgress.
  return Progress(kLoadSave, "Doing lens fine tuning", percent);
}

StatusBarModel::Pane StatusBarModel::ShowFlagAssistProgress(uint32_t idAndImage, int percent) {
  return Progress(kFlagAssist, FlagAssistText(idAndImage), percent);
}

}  // namespace rovane
