// The menu engine's state, shared by its files (main loop only).
#pragma once

#include "IO_module/frontpanel.h"

namespace disp {

extern int curRow;          // 0 or 1, the row of the cursor
extern int currentSibling;  // option index, from 1
void clearRows();

}  // namespace disp
