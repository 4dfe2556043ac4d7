// The scanner commands: Acquire and Select Source.
#pragma once

#include "shell/frame/CommandGroup.h"

namespace rovane {

class ScannerCommands : public CommandGroup {
 public:
  explicit ScannerCommands(CMainFrame& frame);
};

}  // namespace rovane
