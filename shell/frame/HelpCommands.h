// The help commands: Help Topics, Context Help, Help on the active window,
// Tips, To Contact Us and About.
#pragma once

#include "shell/frame/CommandGroup.h"

namespace rovane {

class HelpCommands : public CommandGroup {
 public:
  explicit HelpCommands(CMainFrame& frame);

  void OnContactUs();

 private:
  void OnHelpForActiveWindow();
};

}  // namespace rovane
