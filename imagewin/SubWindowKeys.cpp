#include "imagewin/SubWindowKeys.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QMenu>
#include <algorithm>

namespace rovane {

void KeepCloseKeyOffCommands(QMdiSubWindow& window) {
  QMenu* menu = window.systemMenu();
  if (!menu) return;
  const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
  for (QAction* action : menu->actions()) {
    const QList<QKeySequence> keys = action->shortcuts();
    const bool closes = std::any_of(keys.begin(), keys.end(), [&](const QKeySequence& k) { return closeKeys.contains(k); });
    if (closes) action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  }
}

}  // namespace rovane
