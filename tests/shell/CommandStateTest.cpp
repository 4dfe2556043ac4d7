// Which commands are enabled and checked in each state of the shell.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/frame/Commands.h"

namespace rovane {
namespace {

// The states the table is read in.
ShellState NoProject() { return {}; }
// Type 0 with two images and only the project window active, so every command that needs an image
// window open is off.
ShellState ProjectActive() {
  ShellState s;
  s.projectType = 0;
  s.imageCount = 2;
  s.active = ActiveChild::Project;
  return s;
}
// The type defaults to 0, and ChecksAndTypeExceptions passes 4 and 5 to reach the rows that depend
// on the project type.
ShellState ImageActive(int type = 0) {
  ShellState s;
  s.projectType = type;
  s.imageCount = 2;
  s.active = ActiveChild::SourceImage;
  s.sourceWindowOpen = true;
  return s;
}
// Type 1 with the result window active. Flag Assistant and the rotations are enabled in
// ImageActive but off here.
ShellState ResultActive() {
  ShellState s;
  s.projectType = 1;
  s.imageCount = 2;
  s.active = ActiveChild::Result;
  s.resultWindowOpen = true;
  return s;
}
// Built from ProjectActive with a run under way and no stop asked for. Stop Running becomes
// enabled, and printing, full run and preview run turn off.
ShellState Running() {
  ShellState s = ProjectActive();
  s.runIdle = false;
  s.stopRequested = false;
  return s;
}

// Each row's five flags follow the order of the states array below.
TEST(CommandState, RowsOverTheMainStates) {
  struct Row {
    int id;
    // enabled in: no project, project window active, image active, result active, running
    bool enabled[5];
  };
  const Row rows[] = {
      {kCmdNewProject, {1, 1, 1, 1, 1}},       {kCmdOpenProject, {1, 1, 1, 1, 1}},
      {kCmdSaveProject, {0, 1, 1, 1, 1}},      {kCmdSaveProjectAs, {0, 1, 1, 1, 1}},
      {kCmdCloseProject, {0, 1, 1, 1, 1}},     {kCmdPrintSetup, {1, 0, 1, 1, 0}},
      {kCmdAddImages, {0, 1, 1, 1, 1}},        {kCmdCloseImage, {0, 0, 1, 1, 0}},
      {kCmdRemoveImage, {0, 0, 1, 1, 0}},      {kCmdOpenAllImages, {0, 1, 1, 1, 1}},
      {kCmdSaveImageAs, {0, 0, 1, 1, 0}},      {kCmdAcquire, {0, 1, 1, 1, 1}},
      {kCmdZoomIn, {0, 0, 1, 1, 0}},           {kCmdFitToWindow, {0, 0, 1, 1, 0}},
      {kCmdZoomInSingle, {0, 0, 1, 1, 0}},     {kCmdFlagAssistant, {0, 0, 1, 0, 0}},
      {kCmdRotateAllCcw, {0, 0, 1, 0, 0}},     {kCmdRotateAllCw, {0, 0, 1, 0, 0}},
      {kCmdArrangeWindows, {0, 1, 1, 1, 1}},   {kCmdTileHorizontally, {1, 1, 1, 1, 1}},
      {kCmdTileVertically, {1, 1, 1, 1, 1}},   {kCmdProjectManager, {0, 1, 1, 1, 1}},
      {kCmdBrowseHome, {0, 1, 1, 1, 1}},       {kCmdContactUs, {1, 1, 1, 1, 1}},
      {kCmdTips, {1, 1, 1, 1, 1}},             {kCmdFullRun, {0, 1, 1, 1, 0}},
      {kCmdPreviewRun, {0, 1, 1, 1, 0}},       {kCmdStopRunning, {0, 0, 0, 0, 1}},
      {kCmdScheduler, {0, 1, 1, 1, 1}},        {kCmdExit, {1, 1, 1, 1, 1}},
      {kCmdPrint, {0, 0, 1, 1, 0}},            {kCmdPrintDirect, {0, 0, 1, 1, 0}},
      {kCmdPrintPreview, {0, 0, 1, 1, 0}},     {kCmdCopy, {0, 0, 1, 1, 0}},
  };
  const ShellState states[5] = {NoProject(), ProjectActive(), ImageActive(), ResultActive(), Running()};
  for (const Row& r : rows)
    for (int s = 0; s < 5; ++s)
      EXPECT_EQ(CommandState(r.id, states[s]).enabled, r.enabled[s]) << "command " << r.id << " state " << s;
}

// s is changed in place from one step to the next, so later checks also see earlier changes. For
// example, the image count of zero is tested with the project window still minimized.
TEST(CommandState, ChecksAndTypeExceptions) {
  ShellState s = ImageActive(4);  // Cropping: no Flag Assistant
  EXPECT_FALSE(CommandState(kCmdFlagAssistant, s).enabled);
  s = ImageActive(5);  // 360 Wrapping: no rotation
  EXPECT_FALSE(CommandState(kCmdRotateAllCw, s).enabled);
  EXPECT_TRUE(CommandState(kCmdFlagAssistant, s).enabled);
  s.flagAssistant = true;
  EXPECT_TRUE(CommandState(kCmdFlagAssistant, s).checked);
  s = ProjectActive();
  EXPECT_TRUE(CommandState(kCmdProjectManager, s).checked);
  s.projectWindowMinimized = true;
  EXPECT_FALSE(CommandState(kCmdProjectManager, s).checked);
  EXPECT_TRUE(CommandState(kCmdProjectManager, s).enabled);
  s.imageCount = 0;
  EXPECT_FALSE(CommandState(kCmdOpenAllImages, s).enabled);
  EXPECT_FALSE(CommandState(kCmdBrowseLeft, s).enabled);
  s.acquiring = true;
  EXPECT_FALSE(CommandState(kCmdAcquire, s).enabled);
  // An id the table does not know yields a default-constructed CommandStatus.
  EXPECT_EQ(CommandState(12345, s), CommandStatus{});
  // Sorted with no equal neighbours means the known ids are strictly ascending, so each appears
  // once.
  const std::vector<int>& known = KnownCommands();
  EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
  EXPECT_TRUE(std::adjacent_find(known.begin(), known.end()) == known.end());
}

}  // namespace
}  // namespace rovane
