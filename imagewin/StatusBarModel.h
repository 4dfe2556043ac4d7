// What the status bar shows, without the widget: which program pane sits at
// which place, its text, its percent and how far its bar is drawn. The widget
// measures and paints; every decision lives here so it can be checked alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rovane {

class StatusBarModel {
 public:
  // The program's panes. The image size and the Flag Assistant's progress
  // share one pane: the later one to show takes it over.
  enum Pane { kCoordinates, kSize, kFlagAssist, kRun, kLoadSave, kPaneCount };
  // Places 1 to kPlaces follow the message pane (place 0).
  static constexpr int kPlaces = 4;

  // The width sample of every progress pane, and the run pane's idle text.
  static const char* const kWidthSample;
  static const char* const kIdleText;

  // Shows a pane at the highest free place (nothing when it is shown).
  void Show(Pane pane);
  // Hides a pane and frees its own place (nothing when it is hidden).
  void Hide(Pane pane);
  bool IsShown(Pane pane) const { return m_panes[pane].place != 0; }
  // The place of a shown pane, 0 when hidden.
  int PlaceOf(Pane pane) const { return m_panes[pane].place; }
  // The pane at a place 1 to kPlaces; kPaneCount when the place is free.
  Pane PaneAt(int place) const;

  const std::string& Text(Pane pane) const { return m_panes[pane].text; }
  int Percent(Pane pane) const { return m_panes[pane].percent; }
  // Progress panes draw a bar and are as wide as the width sample; the
  // coordinates and the size are as wide as their text.
  static bool HasBar(Pane pane) { return pane == kRun || pane == kLoadSave || pane == kFlagAssist; }
  // Where the bar's covered strip ends, in the pane's own pixels; the left
  // edge when nothing is covered.
  int DrawnEdge(Pane pane) const { return m_panes[pane].edge; }

  // The bar's right edge for a percent over [left, right): 100 or more
  // covers it all, the percent held at 99.
  static int BarEdge(int left, int right, int percent);

  // How a progress step is drawn: the strip [from, to) newly covered, or the
  // whole pane again: with its text and no strip after a drop or a 0, with
  // the strip up to `to` when the pane or its text is new.
  struct Step {
    bool restart = false;
    int from = 0;
    int to = 0;
  };
  // Brings the pane's drawn edge to its percent over [left, right).
  Step Advance(Pane pane, int left, int right);

  // ---- the bar's operations; each progress one returns the pane it drew in
  void ShowCoordinates(double x, double y);
  void SetCoordinates(double x, double y);
  void ShowImageSize(int width, int height);
  Pane ShowRunProgress(int stage, int percent);
  Pane ShowMatchProgress(int stage, int percent);
  Pane ShowColorProgress(int percent);
  Pane ShowWarpFactorsProgress(int percent);
  Pane ShowLensTuneProgress(int percent);
  Pane ShowResultLoadProgress(int number, int percent);
  Pane ShowResultSaveProgress(int number, int percent);
  Pane ShowLoadProgress(int number, int percent);
  Pane ShowSaveProgress(int number, int percent);
  Pane ShowLensTuneProgress2(int percent);
  Pane ShowFlagAssistProgress(uint32_t idAndImage, int percent);

  // ---- the texts, by what the run is doing
  // Stage 0 is the idle text; otherwise by the running project's type, and
  // warping or stitching while a lens reprojection runs.
  static std::string RunProgressText(int stage, int projectType, bool warping);
  static std::string LoadText(int number);
  static std::string SaveText(int number);
  static std::string CoordinatesText(double x, double y, bool firstShow);
  static std::string ImageSizeText(int width, int height);
  static std::string FlagAssistText(uint32_t idAndImage);

 private:
  struct State {
    int place = 0;
    std::string text = " ";
    int percent = 0;
    int edge = -1;  // -1: not drawn yet
  };
  Pane Progress(Pane pane, std::string text, int percent);

  std::array<State, kPaneCount> m_panes{};
};

}  // namespace rovane
