// Front-panel display and menus: the menu item record and the menu tables,
// the key decoding, the menu engine that runs once per main-loop pass and
// the display controller commands. Only the main loop calls these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IO_module/value_ops.h"

inline constexpr size_t kDispCols = 24;

// One menu entry; a menu is an array of them ended by an entry with
// position 0 and no label.
struct DispMenuItem {
    uint32_t position;
    DispMenuItem* next;  // menu entered on selection (none: selecting stays)
    const char* label;
    DispValueOp value;    // writes the value into a text holding "%d" of the option
    DispValueOp select;   // called on selection with "%d %s"
    uint8_t options;      // options the item cycles through
    uint8_t flags;        // kDisp* bits
    DispValueOp scroll;   // called on scrolling with "%d %d %s"
    DispValueOp special;  // two-line value of a mirrored slot (unused)
    uint8_t opcode;       // the value shown, for binding at start
};

inline constexpr uint8_t kDispCycles = 0x01;      // scroll keys cycle the options
inline constexpr uint8_t kDispTakesValue = 0x02;  // a value on selection and scrolling
inline constexpr uint8_t kDispRefreshed = 0x04;   // row refreshed every 2 s
inline constexpr uint8_t kDispNoScroll = 0x20;    // scroll keys ignored

// The menu tables; the chassis submodule binds their operations at start.
extern DispMenuItem dispVornGreetingMenu[];
extern DispMenuItem dispVornMainMenu[];
extern DispMenuItem dispVornSetupMenu[];
extern DispMenuItem dispVornAlarmMenu[];
extern DispMenuItem dispVornStatusMenu[];
extern DispMenuItem dispVornFactoryMenu[];
extern DispMenuItem dispSelectVornMenu[];

inline bool disp_IsEnd(const DispMenuItem* i) {
    return i->position == 0 && i->label == nullptr;
}

// Key events.
inline constexpr int kEvScrollBack = -1;
inline constexpr int kEvUp = -40;
inline constexpr int kEvDown = 40;
inline constexpr int kEvScrollForward = 1;
inline constexpr int kEvSelect = 0;
inline constexpr int kEvRefresh = 41;
inline constexpr int kEvShowSlot = 43;
inline constexpr int kEvRestart = 44;

void disp_ControlInit();
void disp_MenuInit();
void disp_ScrollAndSelect();
// Shows the main menu again when a module's display mirror ends, and resets
// the key state. Safe from any thread: the main loop's next menu pass does it.
void disp_restoreMainMenu();
void disp_DisplayPluginContent(int force);
// After a mirror that ended because its module did not answer: the slot
// chooser's row says "Unavailable" in place of the module's display, and
// the keys work the chooser again. Main loop only.
void disp_ShowUnansweredSlot();

// Keys are scanned only while the display is plugged in and on; the main
// loop says so.
void disp_SetPanelOn(bool on);
int bt_position(int* event);
void bt_reset();

// Rows and the menu state.
const char* disp_getDisplayBuffer(int row);
void disp_SpaceDisplayToEol(int row);
int disp_GetNextSibling(int direction);
int disp_IsTimeToRefresh(int* event);
void disp_CircleRead(DispMenuItem* item, int option);
void disp_CircleWrite(DispMenuItem* item, int option);
void disp_CircleOptions(DispMenuItem* item, int direction, int option);
int disp_CursorRow();

// Display output.
void disp_OnScreen(int home, int clear);
void disp_Config(int command);
void disp_WriteData(int character);
void disp_CurMove(int columns);
void disp_ResetCursor();
// The controller's 0.5 ms waits; a test may replace them (nullptr restores).
void disp_SetWait(void (*wait)(int us));
