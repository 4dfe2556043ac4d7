/*
 * Builds one QAction per listed command from its text entry, registers it with the main window,
 * and sends each trigger to the frame by id.
 */
#include "shell/frame/CommandGroup.h"

#include <QAction>
#include <QIcon>

#include "shell/frame/CommandTexts.h"
#include "shell/frame/MainFrame.h"

namespace rovane {

CommandGroup::CommandGroup(CMainFrame& frame, std::initializer_list<int> ids) : m_frame(frame), m_ids(ids) {
  for (int id : m_ids) {
    const CommandText* c = CommandTextFor(id);
    // Ids without a text entry, such as the tool bar and status bar commands, get no action.
    if (!c) continue;
    auto* action = new QAction(QString::fromUtf8(c->text), &frame);
    action->setData(id);
    if (*c->shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(c->shortcut)));
      // WindowShortcut makes the key work while the main window is active.
      action->setShortcutContext(Qt::WindowShortcut);
    }
    // "new-project" loads ":/rovane/icons/new-project.png".
    if (*c->icon) action->setIcon(QIcon(QString(":/rovane/icons/%1.png").arg(c->icon)));
    // "&New Project..." gives the tip "New Project".
    QString tip = QString::fromUtf8(c->text).remove('&').remove("...");
    action->setToolTip(tip);
    action->setStatusTip(QString::fromUtf8(c->tip));
    action->setWhatsThis(QString("<b>%1</b><br>%2").arg(tip, QString::fromUtf8(c->tip)));
    QObject::connect(action, &QAction::triggered, &frame, [&frame, id] { frame.OnActionTriggered(id); });
    // Shortcuts work whichever menus show.
    frame.addAction(action);
    frame.m_actions[id] = action;
  }
}

void CommandGroup::Handle(int id, std::function<void()> handler) { m_frame.m_handlers[id] = std::move(handler); }

}  // namespace rovane
