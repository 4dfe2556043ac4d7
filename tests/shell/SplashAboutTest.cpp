// The splash window at start and the about box.
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "shell/dialogs/AboutDialog.h"
#include "shell/dialogs/Pictures.h"
#include "shell/dialogs/SplashWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane::test {
namespace {

// TearDown clears the splash hook, so later tests start without a splash.
class SplashTest : public DesktopTest {
 protected:
  void TearDown() override {
    CKelvaroApp::SetSplashHook(nullptr);
    DesktopTest::TearDown();
  }
};

// Returns the first visible top-level splash. The QPointer turns null once the widget is deleted,
// which the tests wait for.
QPointer<CSplashWnd> FindSplash() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = qobject_cast<CSplashWnd*>(w); s && s->isVisible()) return s;
  return nullptr;
}

// Shown at start; the main window comes under it, then it goes by itself.
// A click in between changes nothing. Order, not time, is checked.
TEST_F(SplashTest, ShowsAtStartThenTheMainWindowThenGoes) {
  CKelvaroApp::SetSplashHook(ShowStartupSplash);
  ASSERT_EQ(Start(), -1);
  QPointer<CSplashWnd> splash = FindSplash();
  ASSERT_NE(splash.data(), nullptr);
  // The splash shows the splash picture and stays on top, while the main window is still hidden.
  EXPECT_EQ(splash->pixmap().toImage(), LoadButtonBitmap(kSplashPicture).toImage());
  EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(frame().isVisible());
  QTest::mouseClick(splash, Qt::LeftButton);
  ProcessEventsFor(100);
  EXPECT_TRUE(splash && splash->isVisible());
  EXPECT_FALSE(frame().isVisible());

  // Processes events for at most 5000 ms, until the main window shows. The splash must still be up
  // at that point.
  ProcessEventsFor(5000, [&] { return frame().isVisible(); });
  ASSERT_TRUE(frame().isVisible());
  ASSERT_TRUE(splash && splash->isVisible());
  QTest::mouseClick(splash, Qt::LeftButton);
  EXPECT_TRUE(splash && splash->isVisible());

  // The splash is gone only when it has been deleted, not merely hidden.
  ProcessEventsFor(5000, [&] { return splash.isNull(); });
  EXPECT_TRUE(splash.isNull());
  EXPECT_TRUE(frame().isVisible());
}

TEST_F(SplashTest, WithoutAPictureStartUpGoesOn) {
  bool shown = false;
  // A null picture gives no window, and showMain has already run by the time ShowSplash returns.
  EXPECT_EQ(ShowSplash(QPixmap(), kSplashTotalMs, kSplashBlockingMs, [&] { shown = true; }), nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(FindSplash().data(), nullptr);
  // Through the start-up hook.
  CKelvaroApp::SetSplashHook(
      [](std::function<void()> showMain) { ShowSplash(QPixmap(), 2000, 1500, std::move(showMain)); });
  ASSERT_EQ(Start(), -1);
  EXPECT_TRUE(frame().isVisible());
}

TEST_F(SplashTest, TheSplashTimesCanBeEqual) {
  bool shown = false;
  // The total and blocking times are both 30 ms. Even so, showMain runs and the splash deletes
  // itself.
  QPointer<CSplashWnd> splash = ShowSplash(LoadButtonBitmap(kSplashPicture), 30, 30, [&] { shown = true; });
  ASSERT_FALSE(splash.isNull());
  ProcessEventsFor(3000, [&] { return splash.isNull(); });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(splash.isNull());
}

TEST_F(SplashTest, AboutShowsTheTitleTheVersionAndTheLicence) {
  ASSERT_EQ(Start(), -1);
  AnswerNextModal([](QDialog& d) {
    // Each label is found by object name. The version must be "Version " followed by the program's
    // version, starting with digits, a dot and digits.
    EXPECT_EQ(d.findChild<QLabel*>("title")->text(), "Orvanta Kelvaro");
    const QString version = d.findChild<QLabel*>("version")->text();
    EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+").match(version).hasMatch()) << version.toStdString();
    EXPECT_EQ(version, QString("Version ") + ProgramVersion());
    EXPECT_EQ(d.findChild<QLabel*>("licence")->text(), "Licence: GPL-3.0-or-later");
    const QString warning = d.findChild<QLabel*>("warning")->text();
    EXPECT_TRUE(warning.contains("WITHOUT ANY WARRANTY"));
    EXPECT_EQ(warning, dynamic_cast<CAboutDlg&>(d).m_warningText);
    d.accept();
  });
  frame().RunCommand(kCmdAbout);
  // No answer is left over, so the About dialog really opened and took the answer.
  EXPECT_EQ(PendingModalAnswers(), 0);
}

}  // namespace
}  // namespace rovane::test
