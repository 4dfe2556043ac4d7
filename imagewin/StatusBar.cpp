#include "imagewin/StatusBar.h"

#include <cstdio>

namespace rovane {

CZelStatusBar::~CZelStatusBar() = default;

void CRecordingStatusBar::Record(const std::string& name, const std::vector<double>& values) {
  std::string line = name;
  for (double v : values) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %g", v);
    line += buf;
  }
  calls.push_back(line);
}

void CRecordingStatusBar::ShowRunPane() { Record("ShowRunPane"); }
void CRecordingStatusBar::HideRunPane() { Record("HideRunPane"); }
void CRecordingStatusBar::ClearProgress() { Record("ClearProgress"); }
void CRecordingStatusBar::HideSizePane() { Record("HideSizePane"); }
void CRecordingStatusBar::ShowCoordinates(double x, double y) { Record("ShowCoordinates", {x, y}); }
void CRecordingStatusBar::SetCoordinates(double x, double y) { Record("SetCoordinates", {x, y}); }
void CRecordingStatusBar::ClearCoordinates() { Record("ClearCoordinates"); }
void CRecordingStatusBar::ShowImageSize(int width, int height) {
  Record("ShowImageSize", {double(width), double(height)});
}
void CRecordingStatusBar::ClearImageSize() { Record("ClearImageSize"); }
void CRecordingStatusBar::ShowRunProgress(int stage, int percent) {
  Record("ShowRunProgress", {double(stage), double(percent)});
}
void CRecordingStatusBar::ShowMatchProgress(int stage, int percent) {
  Record("ShowMatchProgress", {double(stage), double(percent)});
}
void CRecordingStatusBar::ShowColorProgress(int percent) { Record("ShowColorProgress", {double(percent)}); }
void CRecordingStatusBar::ShowWarpFactorsProgress(int percent) {
  Record("ShowWarpFactorsProgress", {double(percent)});
}
void CRecordingStatusBar::ShowLensTuneProgress(int percent) { Record("ShowLensTuneProgress", {double(percent)}); }
void CRecordingStatusBar::ShowResultLoadProgress(int number, int percent) {
  Record("ShowResultLoadProgress", {double(number), double(percent)});
}
void CRecordingStatusBar::ShowResultSaveProgress(int number, int percent) {
  Record("ShowResultSaveProgress", {double(number), double(percent)});
}
void CRecordingStatusBar::ShowLoadProgress(int number, int percent) {
  Record("ShowLoadProgress", {double(number), double(percent)});
}
void CRecordingStatusBar::ShowSaveProgress(int number, int percent) {
  Record("ShowSaveProgress", {double(number), double(percent)});
}
void CRecordingStatusBar::ShowLensTuneProgress2(int percent) {
  Record("ShowLensTuneProgress2", {double(percent)});
}
void CRecordingStatusBar::ShowFlagAssistProgress(uint32_t idAndImage, int percent) {
  Record("ShowFlagAssistProgress", {double(idAndImage), double(percent)});
}
void CRecordingStatusBar::RepaintNow() { Record("RepaintNow"); }

}  // namespace rovane
