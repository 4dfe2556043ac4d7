// Which keys reach the main window's commands while the project window or an
// image window is active.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "imagewin/ImageView.h"
#include "shell/frame/KeyRule.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

// Each row gives a key, its modifiers and whether the project window is active, and the expected
// route. Ctrl+C/V and Alt+X/V stay with the widget on the project window. On an image window, only
// Alt+V without Shift goes to the main window among these rows.
TEST(KeyRule, RoutesByLetterModifierAndActiveWindow) {
  struct Case {
    int key;
    int modifiers;
    bool projectActive;
    KeyRoute route;
  };
  // The modifiers are kept as ints so they can be combined with | and stored in Case.
  const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
  const Case cases[] = {
      {Qt::Key_C, ctrl, true, KeyRoute::StayWithWidget},
      {Qt::Key_V, ctrl, true, KeyRoute::StayWithWidget},
      {Qt::Key_X, alt, true, KeyRoute::StayWithWidget},
      {Qt::Key_V, alt, true, KeyRoute::StayWithWidget},
      {Qt::Key_A, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_B, alt, true, KeyRoute::MainWindow},
      {Qt::Key_D, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_R, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_U, alt, true, KeyRoute::MainWindow},
      {Qt::Key_W, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_Y, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_Z, ctrl, true, KeyRoute::MainWindow},
      {Qt::Key_Z, ctrl | shift, true, KeyRoute::MainWindow},
      {Qt::Key_Z, 0, true, KeyRoute::Ordinary},
      {Qt::Key_Z, shift, true, KeyRoute::Ordinary},
      {Qt::Key_F1, 0, true, KeyRoute::Ordinary},
      {Qt::Key_1, ctrl, true, KeyRoute::Ordinary},
      {Qt::Key_Z, ctrl, false, KeyRoute::Ordinary},
      {Qt::Key_C, alt, false, KeyRoute::Ordinary},
      {Qt::Key_V, alt, false, KeyRoute::MainWindow},
      {Qt::Key_V, alt | shift, false, KeyRoute::Ordinary},
      {Qt::Key_V, ctrl, false, KeyRoute::Ordinary},
  };
  for (const Case& c : cases) {
    // Names the failing row by its numbers, since one loop checks them all.
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " modifiers " << c.modifiers << " project "
                                      << c.projectActive);
    EXPECT_EQ(RouteKey(c.key, c.modifiers, c.projectActive), c.route);
  }
}

// Fixture with two 400 x 300 images and a project window whose current page is a plain line edit.
// Keys therefore start in an ordinary text field while the project window is active.
class KeysOnTheProjectWindow : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    StartWithImages({"a.jpg", "b.jpg"}, 400, 300);
    // Counts Tile Vertically commands, so a test can show that a key did not reach that command.
    frame().SetCommandHandler(kCmdTileVertically, [this] { ++tiles; });
    edit = new QLineEdit;
    frame().ProjectView()->Sheet()->addTab(edit, "Page");
    frame().ProjectView()->Sheet()->setCurrentWidget(edit);
    frame().MdiArea()->setActiveSubWindow(frame().ProjectFrame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    edit->setFocus();
    test::ProcessEventsFor(20);
    ASSERT_TRUE(frame().ProjectWindowActive());
    // The key clicks below target the edit, so it must really hold the focus.
    ASSERT_EQ(QApplication::focusWidget(), edit);
  }
  int tiles = 0;
  QLineEdit* edit = nullptr;
};

// Ctrl+C and Ctrl+V act on the field's own text and clipboard, and neither reaches the main
// window.
TEST_F(KeysOnTheProjectWindow, ClipboardKeysStayWithTheField) {
  edit->setText("abc");
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "abc");
  QApplication::clipboard()->setText("xyz");
  edit->clear();
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "xyz");
  EXPECT_EQ(tiles, 0);
}

// On the project window Ctrl+Z goes to the main window. Each image view zooms in one step and the
// typed text is not undone.
TEST_F(KeysOnTheProjectWindow, CtrlZZoomsEveryViewInsteadOfUndoing) {
  std::vector<double> before;
  for (CImageDoc* d : frame().ImageDocuments()) before.push_back(d->View()->Zoom());
  QTest::keyClicks(edit, "typed");
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "typed");
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_DOUBLE_EQ(frame().ImageDocuments()[i]->View()->Zoom(), NextZoomIn(before[i]));
}

TEST_F(KeysOnTheProjectWindow, CtrlRRunsTheHandlerPutOnFullRun) {
  int runs = 0;
  // With no handler the Full Run action is disabled.
  frame().SetCommandHandler(kCmdFullRun, nullptr);
  EXPECT_FALSE(frame().Action(kCmdFullRun)->isEnabled());  // no handler
  frame().SetCommandHandler(kCmdFullRun, [&runs] { ++runs; });
  // Ctrl+R reaches the main window and runs the handler once; nothing is typed into the field.
  QTest::keyClick(edit, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(edit->text().isEmpty());
}

// On an image window Alt+V goes to Save Image As. The check that the action is enabled rules out a
// disabled action as the cause of a failure.
TEST_F(DesktopTest, AltVOnAnImageWindowRunsSaveImageAs) {
  StartWithImages({"a.jpg"});
  int saves = 0;
  frame().SetCommandHandler(kCmdSaveImageAs, [&saves] { ++saves; });
  CImageDoc* doc = frame().ImageDocuments()[0];
  frame().MdiArea()->setActiveSubWindow(doc->Frame());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  doc->View()->setFocus();
  test::ProcessEventsFor(20);
  ASSERT_TRUE(frame().Action(kCmdSaveImageAs)->isEnabled());
  QTest::keyClick(doc->View(), Qt::Key_V, Qt::AltModifier);
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace rovane
