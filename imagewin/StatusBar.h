// The main window's status bar as the image windows and the run handlers see
// it: four panes that appear while they have something to show (coordinates
// during a flag drag, the image size or the Flag Assistant's progress, a run's
// progress, an image load or save).
#pragma once

#include <cstdint>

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

}  // namespace rovane
