// The window area's own keys give way to the main window's commands.
#pragma once

class QMdiSubWindow;

namespace rovane {

// A child window's system menu binds the platform's Close keys, Ctrl+W among
// them on Linux, which Fit to Window also takes: with two owners Qt calls the
// key ambiguous and runs neither. The child window keeps Ctrl+F4 only.
void KeepCloseKeyOffCommands(QMdiSubWindow& window);

}  // namespace rovane
