// The folder the file dialogs open in. It follows each file the user
// chooses and is kept between sessions; the process's own current directory
// never changes, so relative paths given on the command line stay valid.
#pragma once

#include <QString>

namespace rovane {

QString WorkingFolder();
void SetWorkingFolder(const QString& folder);
// The chosen file's folder becomes the working folder.
void FollowChosenFile(const QString& path);

}  // namespace rovane
