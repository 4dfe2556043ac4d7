/*
 * Decides each command's enabled and checked flags from a ShellState snapshot. CommandState first
 * reduces the state to three Facts: a project is open, an image window is active, and any image
 * window exists. It then finds the command's row and calls that row's function with both the state
 * and the facts. Rows hold plain function pointers, so each rule is a lambda without captures.
 * KnownCommands lists the table's ids once, sorted.
 */
#include "shell/frame/Commands.h"

#include <algorithm>

namespace rovane {

namespace {

// Project type numbers compared with ShellState::projectType; kNoProjectType matches that field's
// default.
constexpr int kCroppingType = 4;
constexpr int kWrappingType = 5;
constexpr int kNoProjectType = 6;

// Derived once per call, so every row reads the state the same way.
struct Facts {
  // False only when projectType is kNoProjectType.
  bool projectOpen;
  bool imageActive;  // a source or result window is the active child
  // True when a source or a result window is open, whether active or not.
  bool anyImageWindow;
};

struct Row {
  int id;
  // Lambdas without captures convert to this pointer type; a capturing one would not compile in
  // the table.
  CommandStatus (*state)(const ShellState&, const Facts&);
};

// Unchecked unless asked, so most rows decide only whether the command is enabled.
CommandStatus On(bool enabled, bool checked = false) { return {enabled, checked}; }

// One row per command; the conditions read as the menus describe them.
const Row kRows[] = {
    {kCmdNewProject, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdOpenProject, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdSaveProject, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdSaveProjectAs, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    // Printing belongs to images: the project window greys it.
    {kCmdPrintSetup, [](const ShellState& s, const Facts&) { return On(s.active != ActiveChild::Project); }},
    {kCmdPrint, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdPrintDirect, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdPrintPreview, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdCloseProject, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdExit, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdCopy, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdAddImages, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdCloseImage, [](const ShellState&, const Facts& f) { return On(f.projectOpen && f.imageActive); }},
    {kCmdRemoveImage, [](const ShellState&, const Facts& f) { return On(f.projectOpen && f.imageActive); }},
    {kCmdOpenAllImages, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.imageCount > 0); }},
    {kCmdSaveImageAs, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdAcquire, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && !s.acquiring); }},
    {kCmdSelectSource, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdZoomIn, [](const ShellState&, const Facts& f) { return On(f.anyImageWindow); }},
    {kCmdZoomOut, [](const ShellState&, const Facts& f) { return On(f.anyImageWindow); }},
    {kCmdFitToWindow, [](const ShellState&, const Facts& f) { return On(f.anyImageWindow); }},
    {kCmdZoomInSingle, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdZoomOutSingle, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdSharpen, [](const ShellState&, const Facts& f) { return On(f.projectOpen && f.imageActive); }},
    {kCmdUnsharpen, [](const ShellState&, const Facts& f) { return On(f.projectOpen && f.imageActive); }},
    {kCmdImageSize, [](const ShellState&, const Facts& f) { return On(f.imageActive); }},
    {kCmdFlagAssistant,
     [](const ShellState& s, const Facts&) {
       // Checked follows the assistant flag even when the command is disabled, so the menu can
       // show a greyed tick. For example, no source window open with flagAssistant true gives
       // {false, true}.
       return On(s.sourceWindowOpen && s.projectType != kCroppingType, s.flagAssistant);
     }},
    {kCmdRotateAllCcw,
     [](const ShellState& s, const Facts&) { return On(s.sourceWindowOpen && s.projectType != kWrappingType); }},
    {kCmdRotateAllCw,
     [](const ShellState& s, const Facts&) { return On(s.sourceWindowOpen && s.projectType != kWrappingType); }},
    {kCmdArrangeWindows, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdTileHorizontally, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdTileVertically, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdCascade, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdArrangeIcons, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdProjectManager,
     [](const ShellState& s, const Facts& f) { return On(f.projectOpen, f.projectOpen && !s.projectWindowMinimized); }},
    {kCmdBrowseLeft, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.imageCount > 0); }},
    {kCmdBrowseHome, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.imageCount > 0); }},
    {kCmdBrowseRight, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.imageCount > 0); }},
    {kCmdContactUs, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdTips, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdFullRun, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.runIdle); }},
    {kCmdPreviewRun, [](const ShellState& s, const Facts& f) { return On(f.projectOpen && s.runIdle); }},
    {kCmdStopRunning, [](const ShellState& s, const Facts&) { return On(!s.stopRequested); }},
    {kCmdScheduler, [](const ShellState&, const Facts& f) { return On(f.projectOpen); }},
    {kCmdAbout, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdToolBar, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdStatusBar, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdHelpTopics, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdContextHelp, [](const ShellState&, const Facts&) { return On(true); }},
    {kCmdHelp, [](const ShellState&, const Facts&) { return On(true); }},
};

}  // namespace

CommandStatus CommandState(int id, const ShellState& state) {
  // Example: the default ShellState has projectType 6 and no windows, so all three facts are
  // false. kCmdSaveProject then gives {false, false} and kCmdNewProject gives {true, false}.
  // kCmdStopRunning is disabled because stopRequested defaults to true. Print Setup stays enabled,
  // since only an active project window greys it.
  const Facts facts{state.projectType != kNoProjectType,
                    state.active == ActiveChild::SourceImage || state.active == ActiveChild::Result,
                    state.sourceWindowOpen || state.resultWindowOpen};
  // Linear search; the first row with the id decides.
  for (const Row& row : kRows)
    if (row.id == id) return row.state(state, facts);
  // Ids with no row, including any value outside the enum, come back disabled and unchecked.
  return {};
}

const std::vector<int>& KnownCommands() {
  // Built once on first call, as a function-local static initialised once even across threads. It
  // is then sorted, so the order no longer follows the table's menu order.
  static const std::vector<int> ids = [] {
    std::vector<int> v;
    for (const Row& row : kRows) v.push_back(row.id);
    std::sort(v.begin(), v.end());
    return v;
  }();
  return ids;
}

}  // namespace rovane
