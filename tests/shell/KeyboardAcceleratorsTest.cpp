// Every command key of the main window, pressed as a person presses it (to
// the focused widget, through the shortcut map), with each kind of window
// active: the command runs once when its rule enables it, never otherwise.
#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <map>

#include "imagewin/ImageView.h"
#include "shell/frame/Commands.h"
#include "shell/project/ProjectWindow.h"
#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

enum class Active { None, Image, Result, Project };

const char* Name(Active a) {
  switch (a) {
    case Active::None: return "no window";
    case Active::Image: return "an image window";
    case Active::Result: return "the result window";
    case Active::Project: return "the project window";
  }
  return "";
}

class KeyboardAccelerators : public DesktopTest {
 protected:
  // Brings the program to a state where `active` is the active window.
  void Reach(Active active) {
    if (active == Active::None) {
      ASSERT_EQ(Start(), -1);
      return;
    }
    StartWithImages({"a.bmp", "b.bmp"});
    QMdiSubWindow* target = nullptr;
    if (active == Active::Image) target = frame().ImageDocuments()[0]->Frame();
    if (active == Active::Project) target = frame().ProjectFrame();
    if (active == Active::Result) {
      auto picture = std::make_unique<CRasterImage>();
      ASSERT_EQ(picture->Create(40, 20, true), 1);
      ASSERT_TRUE(frame().ShowResultWindow(false, std::move(picture)));
      target = frame().ResultFrame();
    }
    ASSERT_NE(target, nullptr);
    frame().MdiArea()->setActiveSubWindow(target);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    test::ProcessEventsFor(20);
  }

  void CloseMenus() {
    for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i)
      QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    if (qobject_cast<QMenuBar*>(QApplication::focusWidget())) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  }

  // Where a person's key goes: the focused widget, else the main window.
  QWidget* KeyTarget() {
    QWidget* w = QApplication::focusWidget();
    return w ? w : &frame();
  }
};

TEST_F(KeyboardAccelerators, EveryShortcutRunsItsCommandOnceWhereItsRuleAllows) {
  for (Active active : {Active::None, Active::Image, Active::Result, Active::Project}) {
    SCOPED_TRACE(Name(active));
    Reach(active);
    if (HasFatalFailure()) return;
    // Each command with a key counts its runs instead of doing its work
    // (dialogs would stop the walk); one without a handler stays disabled.
    std::map<int, int> runs;
    std::map<int, bool> handled;
    std::vector<int> keyed;
    for (int id : KnownCommands()) {
      QAction* action = frame().Action(id);
      if (!action || action->shortcut().isEmpty()) continue;
      keyed.push_back(id);
      handled[id] = frame().HasCommandHandler(id);
      if (handled[id]) frame().SetCommandHandler(id, [&runs, id] { ++runs[id]; });
    }
    ASSERT_GE(keyed.size(), 20u);
    const ShellState state = frame().CurrentState();
    ASSERT_EQ(state.active == ActiveChild::Project, active == Active::Project);
    ASSERT_EQ(state.active == ActiveChild::SourceImage, active == Active::Image);
    ASSERT_EQ(state.active == ActiveChild::Result, active == Active::Result);
    for (int id : keyed) {
      const QKeyCombination key = frame().Action(id)->shortcut()[0];
      const QString keyText = frame().Action(id)->shortcut().toString();
      SCOPED_TRACE(keyText.toStdString());
      // The project window's fields keep the clipboard keys.
      const bool clipboardKey =
          key.key() == Qt::Key_C || key.key() == Qt::Key_V || key.key() == Qt::Key_X;
      const bool staysWithField = active == Active::Project && clipboardKey && key.keyboardModifiers() != Qt::NoModifier &&
                                  !(key.keyboardModifiers() & Qt::ShiftModifier);
      const int expected = handled[id] && CommandState(id, state).enabled && !staysWithField ? 1 : 0;
      QTest::keyClick(KeyTarget(), key.key(), key.keyboardModifiers());
      // A disabled command's Alt key may open a menu by its mnemonic (Alt+V
      // the View menu); the person leaves it with Escape.
      CloseMenus();
      EXPECT_EQ(runs[id], expected);
      // Nothing else ran.
      int total = 0;
      for (const auto& [other, n] : runs) total += n;
      EXPECT_EQ(total, expected);
      runs.clear();
    }
  }
}

TEST_F(KeyboardAccelerators, CtrlWFitsEveryImageWhileAnImageWindowIsActive) {
  StartWithImages({"a.bmp", "b.bmp"}, 400, 300);
  CImageDoc* doc = frame().ImageDocuments()[0];
  frame().MdiArea()->setActiveSubWindow(doc->Frame());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  test::ProcessEventsFor(20);
  for (CImageDoc* d : frame().ImageDocuments()) d->View()->SetZoom(1.0);
  QTest::keyClick(KeyTarget(), Qt::Key_W, Qt::ControlModifier);
  test::ProcessEventsFor(20);
  // The window is still there, and every view now fits its window.
  ASSERT_EQ(frame().ImageDocuments().size(), 2u);
  EXPECT_EQ(frame().ImageDocuments()[0], doc);
  for (CImageDoc* d : frame().ImageDocuments()) {
    const double zoom = d->View()->Zoom();
    const QSize room = d->View()->viewport()->size();
    EXPECT_NE(zoom, 1.0);
    // The whole picture shows, and it touches the window on one side.
    EXPECT_LE(400 * zoom, room.width() + 1.0);
    EXPECT_LE(300 * zoom, room.height() + 1.0);
    EXPECT_TRUE(400 * zoom >= room.width() - 2.0 || 300 * zoom >= room.height() - 2.0);
  }
  // The window area's close key is Ctrl+F4 now.
  QTest::keyClick(KeyTarget(), Qt::Key_F4, Qt::ControlModifier);
  test::ProcessEventsFor(50);
  EXPECT_EQ(frame().ImageDocuments().size(), 1u);
}

}  // namespace
}  // namespace rovane

namespace rovane {
namespace {

// Ctrl+N names its projects "Project1", "Project2", ...: projects opened
// from files in between take no number.
TEST_F(KeyboardAccelerators, UntitledNamesCountNewProjectsOnly) {
  ASSERT_EQ(Start(), -1);
  test::SaveEmptyProject(dir / "kept.rvp", kTypeCropping);
  dialogs.kind = NewProjectKind::ImageStitching;
  const auto pressNew = [this] {
    QTest::keyClick(KeyTarget(), Qt::Key_N, Qt::ControlModifier);
    test::ProcessEventsFor(10);
  };
  pressNew();
  ASSERT_NE(frame().ProjectDoc(), nullptr);
  const QString first = frame().ProjectDoc()->Title();
  ASSERT_TRUE(first.startsWith("Project")) << first.toStdString();
  const int n = first.mid(7).toInt();
  ASSERT_GT(n, 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(app->OpenDocumentFile(QString::fromStdString(dir / "kept.rvp")), nullptr);
    EXPECT_EQ(frame().ProjectDoc()->Title(), "kept.rvp");
  }
  pressNew();
  ASSERT_NE(frame().ProjectDoc(), nullptr);
  EXPECT_EQ(frame().ProjectDoc()->Title(), QString("Project%1").arg(n + 1));
}

}  // namespace
}  // namespace rovane
