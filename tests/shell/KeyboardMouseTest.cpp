// What a person's mouse does to the main window and the project's pages:
// files dropped from a file manager, clicks and double-clicks on the Images
// page.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>

#include "tests/shell/DesktopFixture.h"

namespace rovane {
namespace {

using test::DesktopTest;

class KeyboardMouseDrops : public DesktopTest {};

TEST_F(KeyboardMouseDrops, AFileManagersMoveIsTakenAsACopyAndTheFileStays) {
  test::SaveEmptyProject(dir / "dropped.rvp", kTypeCropping);
  ASSERT_EQ(Start(), -1);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped.rvp"))});
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  // Shift is how a file manager asks for a Move.
  QDragEnterEvent enter(QPoint(50, 50), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
  QCoreApplication::sendEvent(&frame(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDragMoveEvent move(QPoint(60, 60), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(&frame(), &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(move.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(60, 60), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(&frame(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  // The project opened, and its file is where it was.
  ASSERT_NE(frame().ProjectFrame(), nullptr);
  EXPECT_EQ(g_project.m_type, kTypeCropping);
  EXPECT_TRUE(std::filesystem::exists(dir / "dropped.rvp"));
}

TEST_F(KeyboardMouseDrops, ASourceOfferingOnlyMoveOrLinkGetsALinkOrNothing) {
  ASSERT_EQ(Start(), -1);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(MakeImage("a.bmp")))});
  const struct {
    Qt::DropActions offered;
    bool accepted;
    Qt::DropAction taken;
  } cases[] = {
      {Qt::MoveAction | Qt::LinkAction, true, Qt::LinkAction},
      {Qt::MoveAction, false, Qt::IgnoreAction},
  };
  for (const auto& c : cases) {
    QDragEnterEvent enter(QPoint(50, 50), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&frame(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted) << c.offered;
    if (c.accepted) {
      EXPECT_EQ(enter.dropAction(), c.taken);
    }
  }
}

}  // namespace
}  // namespace rovane
