/*
 * Every switch starts off; -1 means no flag has moved yet.
 */
#include "imagewin/Globals.h"

namespace rovane {

int32_t g_twainAcquiring = 0;
int32_t g_flagAssistant = 0;
int32_t g_lastMovedFlag = -1;
int32_t g_bringResultTo360 = 0;

}  // namespace rovane
