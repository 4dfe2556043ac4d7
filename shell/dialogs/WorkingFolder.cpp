/*
 * Keeps the file dialogs' folder in one process-wide string, which stays empty until it is set.
 */
#include "shell/dialogs/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>

namespace rovane {

namespace {
QString g_workingFolder;
}

// An empty value falls back to the process's current directory.
QString WorkingFolder() { return g_workingFolder.isEmpty() ? QDir::currentPath() : g_workingFolder; }

void SetWorkingFolder(const QString& folder) { g_workingFolder = folder; }

void FollowChosenFile(const QString& path) {
  if (path.isEmpty()) return;
  // "/a/b/c.png" gives "/a/b".
  g_workingFolder = QFileInfo(path).absolutePath();
}

}  // namespace rovane
