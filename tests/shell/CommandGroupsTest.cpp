// The main window's command groups: every command of a group shows in the
// main window (its menus, or the tool bar where it has no menu entry, or as
// a key), and its action is enabled and checked as the one table of command
// states says for the window as it is, with no project and with one.
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <set>

#include "shell/frame/Commands.h"
#include "shell/frame/HelpCommands.h"
#include "shell/frame/ImageCommands.h"
#include "shell/frame/LayoutCommands.h"
#include "shell/frame/ProjectCommands.h"
#include "shell/frame/RunCommands.h"
#include "shell/frame/ScannerCommands.h"
#include "shell/frame/SchedulerCommands.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

void CollectMenu(const QMenu& menu, std::set<const QAction*>& into) {
  for (QAction* a : menu.actions()) {
    into.insert(a);
    if (a->menu()) CollectMenu(*a->menu(), into);
  }
}

class CommandGroupsTest : public test::DesktopTest {
 protected:
  // The actions the menu bar shows now, with their submenus.
  std::set<const QAction*> MenuActions() {
    std::set<const QAction*> shown;
    for (QAction* a : frame().menuBar()->actions())
      if (a->menu()) CollectMenu(*a->menu(), shown);
    return shown;
  }
  std::set<const QAction*> ToolBarActions() {
    std::set<const QAction*> shown;
    for (const QToolBar* bar : frame().findChildren<QToolBar*>())
      for (QAction* a : bar->actions()) shown.insert(a);
    return shown;
  }

  // Each action of `group` follows the table in the window's present state.
  void ExpectStatesApplied(const CommandGroup& group) {
    const ShellState state = frame().CurrentState();
    for (int id : group.Commands()) {
      QAction* action = frame().Action(id);
      ASSERT_NE(action, nullptr) << id;
      EXPECT_EQ(action->data().toInt(), id);
      const CommandStatus status = CommandState(id, state);
      EXPECT_EQ(action->isEnabled(), status.enabled && frame().HasCommandHandler(id)) << id;
      if (action->isCheckable()) {
        EXPECT_EQ(action->isChecked(), status.checked) << id;
      }
    }
  }

  // Each action of `group` shows in the menus of a project, else on the
  // tool bar, else it is a key of the main window.
  void ExpectShown(const CommandGroup& group) {
    const std::set<const QAction*> menus = MenuActions();
    const std::set<const QAction*> toolBar = ToolBarActions();
    for (int id : group.Commands()) {
      const QAction* action = frame().Action(id);
      const bool shown = menus.count(action) || toolBar.count(action) ||
                         (!action->shortcut().isEmpty() && frame().actions().contains(action));
      EXPECT_TRUE(shown) << action->text().toStdString();
    }
  }

  // The group of the started program checked with no project, then with a
  // project of two images whose last window is active.
  void CheckGroup(const CommandGroup& group) {
    ExpectStatesApplied(group);
    NewProject(NewProjectKind::ImageStitching);
    AddImages({MakeImage("a.bmp"), MakeImage("b.bmp")});
    ASSERT_EQ(frame().ImageDocuments().size(), 2u);
    ExpectShown(group);
    ExpectStatesApplied(group);
  }
};

TEST_F(CommandGroupsTest, ProjectCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().ProjectGroup());
  EXPECT_TRUE(frame().Action(kCmdCloseProject)->isEnabled());
}

TEST_F(CommandGroupsTest, ImageCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().ImageGroup());
  EXPECT_TRUE(frame().Action(kCmdSharpen)->isEnabled());
  EXPECT_TRUE(frame().Action(kCmdFlagAssistant)->isCheckable());
}

TEST_F(CommandGroupsTest, LayoutCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().LayoutGroup());
  EXPECT_TRUE(frame().Action(kCmdBrowseRight)->isEnabled());
  EXPECT_TRUE(frame().Action(kCmdProjectManager)->isChecked());
}

TEST_F(CommandGroupsTest, RunCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().RunGroup());
  EXPECT_TRUE(frame().Action(kCmdFullRun)->isEnabled());
  EXPECT_FALSE(frame().Action(kCmdStopRunning)->isEnabled());
}

TEST_F(CommandGroupsTest, SchedulerCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().SchedulerGroup());
  EXPECT_TRUE(frame().Action(kCmdScheduler)->isEnabled());
}

TEST_F(CommandGroupsTest, ScannerCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().ScannerGroup());
  EXPECT_TRUE(frame().Action(kCmdSelectSource)->isEnabled());
}

TEST_F(CommandGroupsTest, HelpCommandsShowWithTheirStates) {
  ASSERT_EQ(Start(), -1);
  CheckGroup(frame().HelpGroup());
  EXPECT_TRUE(frame().Action(kCmdAbout)->isEnabled());
}

// Every command of the table has one group, apart from the two bars' toggles,
// which are the main window's own.
TEST_F(CommandGroupsTest, EveryCommandBelongsToOneGroup) {
  ASSERT_EQ(Start(), -1);
  std::multiset<int> grouped;
  for (const CommandGroup* g :
       std::initializer_list<const CommandGroup*>{&frame().ProjectGroup(), &frame().ImageGroup(),
                                                   &frame().LayoutGroup(), &frame().RunGroup(),
                                                   &frame().SchedulerGroup(), &frame().ScannerGroup(),
                                                   &frame().HelpGroup()})
    grouped.insert(g->Commands().begin(), g->Commands().end());
  for (int id : KnownCommands()) {
    const size_t expected = id == kCmdToolBar || id == kCmdStatusBar ? 0u : 1u;
    EXPECT_EQ(grouped.count(id), expected) << id;
  }
  EXPECT_EQ(grouped.size(), KnownCommands().size() - 2);
}

}  // namespace
}  // namespace rovane
