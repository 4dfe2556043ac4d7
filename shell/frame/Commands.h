// The program's commands: their ids, and whether each is enabled and checked
// in a given state of the shell. One pure function decides, so the menus, the
// tool bar and the context menus always agree.
#pragma once

#include <vector>

namespace rovane {

enum CommandId : int {
  kCmdNewProject = 32797,
  kCmdOpenProject = 57601,
  kCmdSaveProject = 57603,
  kCmdSaveProjectAs = 57604,
  kCmdPrintSetup = 57606,
  kCmdPrint = 57607,
  kCmdPrintDirect = 57608,
  kCmdPrintPreview = 57609,
  kCmdCloseProject = 32799,
  kCmdExit = 57665,
  kCmdCopy = 57634,
  kCmdAddImages = 32771,
  kCmdCloseImage = 32772,
  kCmdRemoveImage = 32773,
  kCmdOpenAllImages = 32853,
  kCmdSaveImageAs = 32827,
  kCmdAcquire = 32810,
  kCmdSelectSource = 32819,
  kCmdZoomIn = 32825,
  kCmdZoomOut = 32824,
  kCmdFitToWindow = 32821,
  kCmdZoomInSingle = 32851,
  kCmdZoomOutSingle = 32850,
  kCmdSharpen = 32838,
  kCmdUnsharpen = 32839,
  kCmdImageSize = 32858,
  kCmdFlagAssistant = 32831,
  kCmdRotateAllCcw = 32832,
  kCmdRotateAllCw = 32859,
  kCmdArrangeWindows = 32836,
  kCmdTileHorizontally = 57651,
  kCmdTileVertically = 32803,
  kCmdCascade = 57650,
  kCmdArrangeIcons = 57649,
  kCmdProjectManager = 32793,
  kCmdBrowseLeft = 32844,
  kCmdBrowseHome = 32845,
  kCmdBrowseRight = 32846,
  kCmdContactUs = 32840,
  kCmdTips = 32842,
  kCmdFullRun = 32778,
  kCmdPreviewRun = 32847,
  kCmdStopRunning = 32779,
  kCmdScheduler = 32777,
  kCmdAbout = 57664,
  kCmdToolBar = 59392,
  kCmdStatusBar = 59393,
  kCmdHelpTopics = 57667,
  kCmdContextHelp = 57669,
  kCmdHelp = 57670,
};

// What kind of window is the active child of the main window.
enum class ActiveChild { None, Project, SourceImage, Result };

// The facts the command states are computed from.
struct ShellState {
  int projectType = 6;  // kTypeNone
  int imageCount = 0;
  ActiveChild active = ActiveChild::None;
  bool sourceWindowOpen = false;  // at least one source-image window
  bool resultWindowOpen = false;
  bool projectWindowMinimized = false;
  bool runIdle = true;         // both run flags at 1
  bool stopRequested = true;   // g_stopRequested
  bool flagAssistant = false;  // g_flagAssistant
  bool acquiring = false;      // g_twainAcquiring
};

struct CommandStatus {
  bool enabled = false;
  bool checked = false;
  bool operator==(const CommandStatus&) const = default;
};

// The state of one command; an unknown id is disabled. Whether a handler is
// installed for it is not a fact of the state: the main window adds that.
CommandStatus CommandState(int id, const ShellState& state);

// Every command CommandState knows, in id order.
const std::vector<int>& KnownCommands();

}  // namespace rovane
