/*
 * Gives the abstract status bar's virtual destructor its out-of-line definition.
 */
#include "imagewin/StatusBar.h"

namespace rovane {

CZelStatusBar::~CZelStatusBar() = default;

}  // namespace rovane
