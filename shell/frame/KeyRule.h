// Which keystrokes reach the main window's commands. While the project window
// is active, its pages' edit fields keep the clipboard keys but every other
// command letter goes to the main window, even where a widget would claim it
// (a line edit claims Ctrl+Z for undo). Alt+V saves an image although the
// View menu's mnemonic is the same key.
#pragma once

#include <QObject>
#include <functional>

class QAction;
class QKeyEvent;

namespace rovane {

enum class KeyRoute {
  Ordinary,        // Qt's own shortcut handling decides
  StayWithWidget,  // the focused widget gets the key, no command runs
  MainWindow,      // the main window's command with this shortcut runs
};

// `key` is a Qt::Key, `modifiers` Qt::KeyboardModifiers as an int.
KeyRoute RouteKey(int key, int modifiers, bool projectWindowActive);

// An application-wide filter that applies RouteKey to every shortcut
// override. `projectWindowActive` tells the state; `findAction` gives the
// main window's action for a key combination (null for none).
class KeyRuleFilter : public QObject {
 public:
  KeyRuleFilter(std::function<bool()> projectWindowActive, std::function<QAction*(int keyCombination)> findAction,
                QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool()> m_projectWindowActive;
  std::function<QAction*(int)> m_findAction;
  int m_pendingKey = 0;  // the key press whose command runs when it comes
};

}  // namespace rovane
