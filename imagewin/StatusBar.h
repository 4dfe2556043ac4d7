// The main window's status bar as the image windows and the run handlers see
// it: four panes that appear while they have something to show (coordinates
// during a flag drag, the image size or the Flag Assistant's progress, a run's
// progress, an image load or save).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovane {

class CZelStatusBar {
 public:
  virtual ~CZelStatusBar();

  virtual void ShowRunPane() = 0;
  virtual void HideRunPane() = 0;
  // Hides the load/save pane (after every image load or save).
  virtual void ClearProgress() = 0;
  // Hides the Flag Assistant's use of the size pane.
  virtual void HideSizePane() = 0;

  virtual void ShowCoordinates(double x, double y) = 0;
  virtual void SetCoordinates(double x, double y) = 0;
  virtual void ClearCoordinates() = 0;
  virtual void ShowImageSize(int width, int height) = 0;
  virtual void ClearImageSize() = 0;

  // Progress, one operation per run message.
  virtual void ShowRunProgress(int stage, int percent) = 0;
  virtual void ShowMatchProgress(int stage, int percent) = 0;
  virtual void ShowColorProgress(int percent) = 0;
  virtual void ShowWarpFactorsProgress(int percent) = 0;
  virtual void ShowLensTuneProgress(int percent) = 0;
  virtual void ShowResultLoadProgress(int number, int percent) = 0;
  virtual void ShowResultSaveProgress(int number, int percent) = 0;
  virtual void ShowLoadProgress(int number, int percent) = 0;
  virtual void ShowSaveProgress(int number, int percent) = 0;
  virtual void ShowLensTuneProgress2(int percent) = 0;
  // `idAndImage`: flag id in the low word, image number in the high word.
  virtual void ShowFlagAssistProgress(uint32_t idAndImage, int percent) = 0;

  // Repaints the bar at once (after a load or save ends).
  virtual void RepaintNow() = 0;
};

// Stands in for the real bar: writes down each call, e.g. "ClearProgress" or
// "ShowLoadProgress 3 50".
class CRecordingStatusBar : public CZelStatusBar {
 public:
  void ShowRunPane() override;
  void HideRunPane() override;
  void ClearProgress() override;
  void HideSizePane() override;
  void ShowCoordinates(double x, double y) override;
  void SetCoordinates(double x, double y) override;
  void ClearCoordinates() override;
  void ShowImageSize(int width, int height) override;
  void ClearImageSize() override;
  void ShowRunProgress(int stage, int percent) override;
  void ShowMatchProgress(int stage, int percent) override;
  void ShowColorProgress(int percent) override;
  void ShowWarpFactorsProgress(int percent) override;
  void ShowLensTuneProgress(int percent) override;
  void ShowResultLoadProgress(int number, int percent) override;
  void ShowResultSaveProgress(int number, int percent) override;
  void ShowLoadProgress(int number, int percent) override;
  void ShowSaveProgress(int number, int percent) override;
  void ShowLensTuneProgress2(int percent) override;
  void ShowFlagAssistProgress(uint32_t idAndImage, int percent) override;
  void RepaintNow() override;

  std::vector<std::string> calls;

 private:
  void Record(const std::string& name, const std::vector<double>& values = {});
};

}  // namespace rovane
