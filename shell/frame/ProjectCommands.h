// The project commands: New, Open, Save, Save As and Close Project, and Exit.
// Open Project's handler is the application's, which keeps the recent files.
#pragma once

#include "shell/frame/CommandGroup.h"

namespace rovane {

class ProjectCommands : public CommandGroup {
 public:
  explicit ProjectCommands(CMainFrame& frame);

  void OnNewProject();
  void OnCloseProject();
};

}  // namespace rovane
