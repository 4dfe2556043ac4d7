/*
 * Registers Acquire and Select Source with the frame's command group and sends each to its scan
 * function, which is given this frame.
 */
#include "shell/frame/ScannerCommands.h"

#include "shell/frame/Commands.h"
#include "shell/frame/MainFrame.h"
#include "shell/scan/ScanCommands.h"

namespace rovane {

ScannerCommands::ScannerCommands(CMainFrame& frame) : CommandGroup(frame, {kCmdAcquire, kCmdSelectSource}) {
  Handle(kCmdSelectSource, [&frame] { OnSelectSource(&frame); });
  Handle(kCmdAcquire, [&frame] { OnAcquire(frame); });
}

}  // namespace rovane
