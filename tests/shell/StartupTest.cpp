// The desktop program's start: menus without a project, a project named on
// the command line, the first-run steps and the window's place.
#include <QDir>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>

#include "platform/ProfileStore.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Returns the menu bar's titles in order, with their "&" mnemonic markers.
std::vector<QString> MenuTitles(QMainWindow& window) {
  std::vector<QString> titles;
  for (QAction* a : window.menuBar()->actions()) titles.push_back(a->text());
  return titles;
}

// Counts how often the tips topic appears in the help history. Tests clear that history before
// each start.
int TipsShown() {
  const auto& h = HelpService::Instance().History();
  return static_cast<int>(std::count(h.begin(), h.end(), kHelpTips));
}

// With no project the menu bar has only File and View. A project adds Edit, Images, Action and
// Window, and closing it brings back the short bar.
TEST_F(DesktopTest, WithoutArgumentsTheProgramStartsWithNoProjectAndTheShortMenus) {
  ASSERT_EQ(Start(), -1);
  EXPECT_EQ(MenuTitles(frame()), (std::vector<QString>{"&File", "&View"}));
  EXPECT_EQ(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.m_type, kTypeNone);
  NewProject(NewProjectKind::ImageStitching);
  EXPECT_EQ(MenuTitles(frame()),
            (std::vector<QString>{"&File", "&Edit", "&Images", "&Action", "&View", "&Window"}));
  frame().OnCloseProject();
  EXPECT_EQ(MenuTitles(frame()), (std::vector<QString>{"&File", "&View"}));
}

TEST_F(DesktopTest, TheToolBarHoldsItsButtonsInOrderWithTipsAndDocksAnywhere) {
  ASSERT_EQ(Start(), -1);
  auto* bar = frame().findChild<QToolBar*>("ToolBar128");
  ASSERT_NE(bar, nullptr);
  std::vector<int> ids;
  for (QAction* a : bar->actions()) {
    // Separators are recorded as 0, so the expected list also fixes the grouping. Every other
    // action carries its command id in data().
    ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    if (!a->isSeparator()) {
      EXPECT_FALSE(a->icon().isNull()) << a->data().toInt();
      EXPECT_FALSE(a->toolTip().isEmpty()) << a->data().toInt();
    }
  }
  const std::vector<int> expected = {
      kCmdNewProject,  kCmdOpenProject,  kCmdSaveProject,     0,          kCmdAddImages,      kCmdSaveImageAs,
      kCmdRemoveImage, kCmdAcquire,      0,                   kCmdBrowseLeft, kCmdBrowseHome, kCmdBrowseRight,
      kCmdArrangeWindows, kCmdProjectManager, 0,             kCmdZoomIn, kCmdZoomOut,        kCmdFitToWindow,
      0,               kCmdRotateAllCcw, kCmdRotateAllCw,     0,          kCmdFlagAssistant,  0,
      kCmdPreviewRun,  kCmdFullRun,      kCmdStopRunning,     0,          kCmdAbout,          kCmdContextHelp};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
  EXPECT_TRUE(bar->isMovable());
  // Without a project only the commands that need none are on.
  EXPECT_TRUE(frame().Action(kCmdNewProject)->isEnabled());
  EXPECT_FALSE(frame().Action(kCmdSaveProject)->isEnabled());
  EXPECT_FALSE(frame().Action(kCmdZoomIn)->isEnabled());
}

TEST_F(DesktopTest, ARelativeProjectPathOpensTheCallersFileAndTheDirectoryStays) {
  test::SaveEmptyProject(dir / "trip.rvp", kTypeCropping);
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
  // The relative name is resolved against the current directory at start.
  const int r = Start({"trip.rvp"});
  const QString during = QDir::currentPath();
  // The directory is restored before any ASSERT, so an early return cannot leave the process in
  // the test folder.
  QDir::setCurrent(before);
  ASSERT_EQ(r, -1);
  ASSERT_NE(frame().ProjectDoc(), nullptr);
  EXPECT_EQ(frame().ProjectDoc()->PathName(), dir / "trip.rvp");
  EXPECT_EQ(g_project.m_type, kTypeCropping);
  EXPECT_EQ(during.toStdString(), dir.path().string());
}

TEST_F(DesktopTest, AProjectOnTheCommandLineThatCannotBeReadEndsTheStartWithTwo) {
  // A three-byte file that the project reader cannot read.
  test::WriteBytes(dir / "cut.rvp", {19, 0, 0});
  EXPECT_EQ(Start({dir / "cut.rvp"}), 2);
  // One message, saying why.
  ASSERT_EQ(notifier.Messages().size(), 1u);
  // rfind at position 0 works as a starts-with test: the message begins with the format problem
  // text and a newline, then names the file.
  EXPECT_EQ(notifier.Messages().back().rfind(std::string(kProjectFormatProblemText) + "\n", 0), 0u)
      << notifier.Messages().back();
  EXPECT_NE(notifier.Messages().back().find("cut.rvp"), std::string::npos);
}

// The steps run in order, and each one sees the markers the previous start left. Blending set to
// 77 acts as a sentinel: finding the default 40 again means the defaults were rewritten.
TEST_F(DesktopTest, FirstRunStepsFollowTheirMarkers) {
  ProfileStore profile = UserProfile();
  const char* imageSection = "Settings\\Options\\Image Stitching Mode";
  struct Step {
    const char* what;
    const char* clearSection;  // marker set back to "not done", or none
    int tips;                  // Tips shown at this start
    bool defaultsWritten;
  };
  const Step steps[] = {
      {"fresh profile", nullptr, 1, true},
      {"second start", nullptr, 0, false},
      {"Settings\\FirstTime removed", kFirstTimeSection, 1, true},
      {"settings\\options removed", kOptionsFirstTimeSection, 0, true},
  };
  // As a fresh profile reads: neither marker set.
  profile.WriteInt(kFirstTimeSection, "FirstTime", 0);
  profile.WriteInt(kOptionsFirstTimeSection, "FirstTime", 0);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Clearing FirstTime brings back the tips and the defaults. Clearing the options marker brings
    // back only the defaults.
    if (s.clearSection) profile.WriteInt(s.clearSection, "FirstTime", 0);
    // A changed option shows whether the defaults were written again.
    profile.WriteInt(imageSection, "blending", 77);
    HelpService::Instance().ClearHistory();
    ASSERT_EQ(Start(), -1);
    EXPECT_EQ(TipsShown(), s.tips);
    EXPECT_EQ(profile.GetInt(imageSection, "blending", -1), s.defaultsWritten ? 40 : 77);
    EXPECT_EQ(profile.GetInt(kFirstTimeSection, "FirstTime", 0), 3);
    EXPECT_EQ(profile.GetInt(kOptionsFirstTimeSection, "FirstTime", 0), 3);
  }
}

TEST_F(DesktopTest, TheRectangleTheWindowClosedWithComesBack) {
  ASSERT_EQ(Start(), -1);
  frame().setGeometry(90, 70, 640, 480);
  const QRect closed = frame().normalGeometry();
  ASSERT_TRUE(frame().close());
  ProfileStore profile = UserProfile();
  EXPECT_EQ(profile.GetInt(kWindowPositionSection, "left", -1), closed.left());
  // The profile stores right as left plus width, and maximize as 0 for a window that was not
  // maximized.
  EXPECT_EQ(profile.GetInt(kWindowPositionSection, "right", -1), closed.left() + closed.width());
  EXPECT_EQ(profile.GetInt(kWindowPositionSection, "maximize", -1), 0);
  ASSERT_EQ(Start(), -1);
  // The second start restores the exact normal rectangle the window closed with.
  EXPECT_EQ(frame().normalGeometry(), closed);
}

TEST_F(DesktopTest, TheWorkingFolderFollowsTheChosenFileAndIsKept) {
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  const std::string a = MakeImage("a.jpg");
  AddImages({a});
  // 11 ";;" separators mean 12 filters in the chooser request, with filterIndex 12.
  EXPECT_EQ(chooser.requests.back().request.filter.count(";;"), 11);
  EXPECT_EQ(chooser.requests.back().request.filterIndex, 12);
  // Answers "No" to the save question, so close goes ahead without writing the project.
  notifier.Queue(Notifier::Answer::No);  // the project's save question
  ASSERT_TRUE(frame().close());
  EXPECT_EQ(UserProfile().GetString(kFolderSelectionSection, "WorkingDirectory", ""), dir.path().string());
  ASSERT_EQ(Start(), -1);
  NewProject(NewProjectKind::ImageStitching);
  // The chooser is cancelled; the request only needs to show which folder it starts in.
  chooser.QueueCancel();
  frame().RunCommand(kCmdAddImages);
  EXPECT_EQ(chooser.requests.back().request.startFolder.toStdString(), dir.path().string());
}

}  // namespace
}  // namespace rovane
