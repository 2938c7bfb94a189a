// Front-panel display controller and menu engine: filled in with the front
// panel; until then the display is left as it is.
#include "IO_module/frontpanel.h"

void disp_ControlInit() {}
void disp_MenuInit() {}
void disp_ScrollAndSelect() {}
void disp_restoreMainMenu() {}
