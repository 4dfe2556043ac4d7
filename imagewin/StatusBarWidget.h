// The main window's status bar: the message pane, then four places where the
// program panes appear while they have something to show. A progress pane
// shows its text and a bar that covers it from the left, inverting what it
// covers.
#pragma once

#include <QElapsedTimer>
#include <QRegion>
#include <QStatusBar>
#include <array>
#include <string>

#include "imagewin/StatusBar.h"
#include "imagewin/StatusBarModel.h"

namespace rovane {

class CZelStatusBarWidget;

// One place after the message pane; paints the pane the model puts there.
class StatusPlace : public QWidget {
  Q_OBJECT

 public:
  StatusPlace(CZelStatusBarWidget& bar, int place);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CZelStatusBarWidget& m_bar;
  int m_place;
};

class CZelStatusBarWidget : public QStatusBar, public CZelStatusBar {
  Q_OBJECT

 public:
  explicit CZelStatusBarWidget(QWidget* parent = nullptr);
  // The message while nothing else is said.
  static constexpr const char* kIdleText = "Ready";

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

  const StatusBarModel& Model() const { return m_model; }
  // The widget of a place 1 to 4.
  StatusPlace* Place(int place) const { return m_places[place - 1]; }
  // Every progress pane is as wide as the width sample in the bar's font.
  int ProgressWidth() const { return m_progressWidth; }
  // The pixels a pane keeps free around its text and bar on each side.
  static constexpr int kInset = 1;
  // The least time between two immediate paints of progress strips alone.
  static constexpr int kStripPaintMs = 16;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  friend class StatusPlace;
  // Brings the place widgets to the model: shown, hidden, resized, repainted
  // where their pane or its text changed.
  void Sync();
  // Draws a progress step: the new strip only, or the whole pane again.
  void Draw(StatusBarModel::Pane pane);
  void Hide(StatusBarModel::Pane pane);

  StatusBarModel m_model;
  std::array<StatusPlace*, StatusBarModel::kPlaces> m_places{};
  // What each place showed when it was last brought up to date.
  struct Shown {
    StatusBarModel::Pane pane = StatusBarModel::kPaneCount;
    std::string text;
  };
  std::array<Shown, StatusBarModel::kPlaces> m_shown{};
  int m_progressWidth = 0;
  // What changed since the last immediate repaint: only new progress strips
  // (in the bar's coordinates), or something more.
  QRegion m_strips;
  bool m_moreChanged = true;
  QElapsedTimer m_sincePaint;
};

}  // namespace rovane
