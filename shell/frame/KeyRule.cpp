#include "shell/frame/KeyRule.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>

namespace rovane {

KeyRoute RouteKey(int key, int modifiers, bool projectWindowActive) {
  const int ctrlOrAlt = modifiers & (Qt::ControlModifier | Qt::AltModifier);
  if (ctrlOrAlt == 0 || key < Qt::Key_A || key > Qt::Key_Z) return KeyRoute::Ordinary;
  if (projectWindowActive) {
    if (key == Qt::Key_C || key == Qt::Key_V || key == Qt::Key_X) return KeyRoute::StayWithWidget;
    return KeyRoute::MainWindow;
  }
  // Alt+V is both the View menu's mnemonic and Save Image As; Qt would call
  // the pair ambiguous and run neither.
  if (key == Qt::Key_V && (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == Qt::AltModifier)
    return KeyRoute::MainWindow;
  return KeyRoute::Ordinary;
}

KeyRuleFilter::KeyRuleFilter(std::function<bool()> projectWindowActive,
                             std::function<QAction*(int keyCombination)> findAction, QObject* parent)
    : QObject(parent), m_projectWindowActive(std::move(projectWindowActive)), m_findAction(std::move(findAction)) {}

bool KeyRuleFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const int mods = static_cast<int>(key->modifiers() & ~Qt::KeypadModifier);
  const int combination = key->key() | mods;
  if (event->type() == QEvent::KeyPress) {
    // The key press that follows an override claimed below runs the command
    // and goes no further.
    const int pending = m_pendingKey;
    m_pendingKey = 0;
    if (pending == 0 || pending != combination) return QObject::eventFilter(watched, event);
    if (QAction* action = m_findAction ? m_findAction(combination) : nullptr; action && action->isEnabled())
      action->trigger();
    return true;
  }
  switch (RouteKey(key->key(), mods, m_projectWindowActive && m_projectWindowActive())) {
    case KeyRoute::Ordinary: break;
    case KeyRoute::StayWithWidget:
      // An accepted override hands the key to the focused widget as a key press.
      event->accept();
      return true;
    case KeyRoute::MainWindow: {
      QAction* action = m_findAction ? m_findAction(combination) : nullptr;
      if (!action || !action->isEnabled()) break;
      // Accepting keeps the key from the shortcut map, where a widget's claim
      // or a menu mnemonic would win; the key press then comes here first.
      m_pendingKey = combination;
      event->accept();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace rovane
