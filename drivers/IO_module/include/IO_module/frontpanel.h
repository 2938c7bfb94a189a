// Front-panel display and menus. The menu engine comes with the front
// panel; start-up, the main loop and the module database call these.
#pragma once

void disp_ControlInit();
void disp_MenuInit();
void disp_ScrollAndSelect();
// Shows the main menu again when a module's display mirror ends, and resets
// the key state.
void disp_restoreMainMenu();
