// A status bar for tests and benchmarks: writes down each call, e.g.
// "ClearProgress" or "ShowLoadProgress 3 50".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "imagewin/StatusBar.h"

namespace rovane {

class CRecordingStatusBar : public CZelStatusBar {
 public:
  void ShowRunPane() override { Record("ShowRunPane"); }
  void HideRunPane() override { Record("HideRunPane"); }
  void ClearProgress() override { Record("ClearProgress"); }
  void HideSizePane() override { Record("HideSizePane"); }
  void ShowCoordinates(double x, double y) override { Record("ShowCoordinates", {x, y}); }
  void SetCoordinates(double x, double y) override { Record("SetCoordinates", {x, y}); }
  void ClearCoordinates() override { Record("ClearCoordinates"); }
  void ShowImageSize(int width, int height) override { Record("ShowImageSize", {double(width), double(height)}); }
  void ClearImageSize() override { Record("ClearImageSize"); }
  void ShowRunProgress(int stage, int percent) override { Record("ShowRunProgress", {double(stage), double(percent)}); }
  void ShowMatchProgress(int stage, int percent) override {
    Record("ShowMatchProgress", {double(stage), double(percent)});
  }
  void ShowColorProgress(int percent) override { Record("ShowColorProgress", {double(percent)}); }
  void ShowWarpFactorsProgress(int percent) override { Record("ShowWarpFactorsProgress", {double(percent)}); }
  void ShowLensTuneProgress(int percent) override { Record("ShowLensTuneProgress", {double(percent)}); }
  void ShowResultLoadProgress(int number, int percent) override {
    Record("ShowResultLoadProgress", {double(number), double(percent)});
  }
  void ShowResultSaveProgress(int number, int percent) override {
    Record("ShowResultSaveProgress", {double(number), double(percent)});
  }
  void ShowLoadProgress(int number, int percent) override {
    Record("ShowLoadProgress", {double(number), double(percent)});
  }
  void ShowSaveProgress(int number, int percent) override {
    Record("ShowSaveProgress", {double(number), double(percent)});
  }
  void ShowLensTuneProgress2(int percent) override { Record("ShowLensTuneProgress2", {double(percent)}); }
  void ShowFlagAssistProgress(uint32_t idAndImage, int percent) override {
    Record("ShowFlagAssistProgress", {double(idAndImage), double(percent)});
  }
  void RepaintNow() override { Record("RepaintNow"); }

  std::vector<std::string> calls;

 private:
  void Record(const std::string& name, const std::vector<double>& values = {}) {
    std::string line = name;
    for (double v : values) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %g", v);
      line += buf;
    }
    calls.push_back(line);
  }
};

}  // namespace rovane
