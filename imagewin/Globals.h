// Process-wide switches of the desktop program, read and written on the
// user-interface thread only.
#pragma once

#include <cstdint>

namespace rovane {

// 1 while a scanner acquisition runs: windows then refresh the tool bar at once.
extern int32_t g_twainAcquiring;
// The Flag Assistant toggle of the main window.
extern int32_t g_flagAssistant;
// Index of the flag last picked up in any image view; -1 for none.
extern int32_t g_lastMovedFlag;
// 1 while the result is to be carried into a new 360 Wrapping project: closing
// the result window then insists that it be saved to a file.
extern int32_t g_bringResultTo360;

}  // namespace rovane
