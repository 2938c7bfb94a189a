// The menu engine: rows built from menu items, one pass per main-loop pass
// on the key events and the 2 s refresh, and the mirror of a plug-in
// module's display.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "IO_module/frontpanel.h"
#include "IO_module/moddb.h"
#include "IO_module/thresholds.h"
#include "display_state.h"
#include "modmsg/timers.h"
#include "platform/text.h"

namespace disp {
// Display row of the cursor, 0 or 1; it also indexes dispLocation to find the item a key acts on.
int curRow = 0;
// Option number shared by both rows, counted from 1; 0 means no option chosen, and labels then
// carry no "#n".
int currentSibling = 0;
}  // namespace disp

using disp::currentSibling;
using disp::curRow;

namespace {

constexpr size_t kRow = kDispCols + 1;
constexpr size_t kLabelMax = 23;
constexpr uint16_t kRefreshTicks = 200;  // 2 s of 10 ms ticks
constexpr const char* kCurrentSlot = "Current Slot: ";
constexpr const char* kUnavailable = "Unavailable";

char dispBuff[2][kRow];
// Working texts: a row being built, and the value text an operation writes.
char dispStr[kValueTextRoom + kRow];
// Shared by value, select and scroll operations, so its content lasts only until the next of them
// runs.
char dispStrInput[kValueTextRoom + kRow];
// Items behind the two rows, neighbours in one menu table. Row 1 may hold the end item; both are
// null when no menu is available.
DispMenuItem* dispLocation[2];
// Set by disp_restoreMainMenu and consumed by the next disp_ScrollAndSelect, so the requester
// itself changes no rows.
std::atomic<bool> gRestorePending{false};

// Appends src to dst (of size bytes) as far as it fits.
void append(char* dst, size_t size, const char* src) {
    const size_t at = strnlen(dst, size - 1);
    plat::copyText(dst + at, size - at, src);
}

void setRow(int r, const char* text) {
    plat::copyText(dispBuff[r], kRow, text);
}

// The item's value operation on the text of option n - 1 (0 for 0); the
// value text is left in dispStrInput. False without a value operation.
bool valueOf(const DispMenuItem* it, int n) {
    // Clearing the whole text matters: buildRow takes a non-zero byte at kDisplayRowSize as a
    // second line, so leftovers there would show up as one.
    std::memset(dispStrInput, 0, sizeof dispStrInput);
    if (!it->value) return false;
    // Operations count from 0: option 4 is passed as "3", and options 0 and 1 both give "0".
    std::snprintf(dispStrInput, kValueTextRoom, "%d", n ? n - 1 : 0);
    it->value(dispStrInput);
    dispStrInput[kValueTextRoom - 1] = 0;
    return true;
}

// The label, or "#n label" for an item with options, cut to 23.
void labelText(const DispMenuItem* it, int n) {
    const char* label = it->label ? it->label : "";
    if (n != 0 && it->options)
        std::snprintf(dispStr, kLabelMax + 1, "#%d %s", n, label);
    else
        std::snprintf(dispStr, kLabelMax + 1, "%s", label);
}

// Row r from item it with option n; true when its value had a second line.
bool buildRow(int r, const DispMenuItem* it, int n) {
    labelText(it, n);
    bool second = false;
    if (valueOf(it, n)) {
        append(dispStr, kRow, dispStrInput);
        // The length test keeps one long text that runs past the first row from being taken for
        // two lines.
        second = std::strlen(dispStrInput) < kDisplayRowSize && dispStrInput[kDisplayRowSize];
    }
    setRow(r, dispStr);
    return second;
}

bool shownWithFlag(uint8_t flag) {
    for (const DispMenuItem* it : dispLocation)
        if (it && !disp_IsEnd(it) && (it->flags & flag)) return true;
    return false;
}

// The second word of the cursor's row.
void secondWord(char* out, size_t size) {
    char skip[kRow];
    out[0] = 0;
    char word[kRow] = {};
    // Both words come from a row of at most kDispCols characters, so they fit; a row with fewer
    // than two words leaves out empty.
    if (std::sscanf(dispBuff[curRow], "%24s %24s", skip, word) == 2)
        plat::copyText(out, size, word);
}

void restoreMain() {
    curRow = 0;
    currentSibling = 1;
    DispMenuItem* it = dispLocation[0];
    // The way back is the top item's own next menu, with the main menu as the fallback.
    DispMenuItem* menu = it && it->next ? it->next : dispVornMainMenu;
    disp_CircleRead(menu, 1);
    disp_OnScreen(1, 1);
}

void onSelect() {
    DispMenuItem* it = dispLocation[curRow];
    if (!it || disp_IsEnd(it)) return;
    // The write comes before the move to the next menu because it reads its word from the row
    // still on display.
    if (it->flags & kDispTakesValue) disp_CircleWrite(it, currentSibling);
    if (it->next) {
        // An item with options hands its option on: "#4 Slot: " opens the next menu with option 4.
        // Option 0 counts as 1, and an item without options starts the next menu at 1.
        const int n = it->options ? (currentSibling ? currentSibling : 1) : 1;
        currentSibling = n;
        curRow = 0;
        disp_CircleRead(it->next, n);
    }
    disp_OnScreen(1, 1);
}

void onUp() {
    if (curRow == 1) {
        // From the lower row only the cursor moves. From the upper row the two-row window moves
        // back one item, if there is one: positions count from 1, so position 1 has nothing before
        // it.
        curRow = 0;
        disp_CurMove(kEvUp);
    } else if (dispLocation[0] && dispLocation[0]->position >= 2) {
        disp_CircleRead(dispLocation[0] - 1, currentSibling);
        disp_OnScreen(0, 1);
    }
}

void onDown() {
    if (curRow == 0) {
        if (dispLocation[1] && !disp_IsEnd(dispLocation[1])) {
            curRow = 1;
            disp_CurMove(kEvDown);
        }
    } else if (dispLocation[1] && !disp_IsEnd(dispLocation[1]) &&
               !disp_IsEnd(dispLocation[1] + 1)) {
        disp_CircleRead(dispLocation[0] + 1, currentSibling);
        disp_OnScreen(0, 1);
    }
}

void onRefresh() {
    // Without a refreshed item in view the rows stay as they are, and no value operation runs.
    if (!dispLocation[0] || !shownWithFlag(kDispRefreshed)) return;
    disp_CircleRead(dispLocation[0], currentSibling);
    for (int r = 0; r < 2; ++r)
        if (dispLocation[r] && !disp_IsEnd(dispLocation[r]) &&
            (dispLocation[r]->flags & kDispRefreshed))
            disp_SpaceDisplayToEol(r);
    const DispMenuItem* low = dispLocation[1];
    const bool lowRefreshed = low && !disp_IsEnd(low) && (low->flags & kDispRefreshed);
    disp_OnScreen(0, curRow == 1 && !lowRefreshed);
}

void onScroll(int direction) {
    DispMenuItem* it = dispLocation[curRow];
    if (!it || disp_IsEnd(it) || (it->flags & kDispNoScroll)) return;
    // A scroll operation of the item takes precedence; cycling through the options is used only
    // when this test fails.
    if ((it->flags & kDispTakesValue) && it->scroll) {
        disp_CircleOptions(it, direction, currentSibling);
        disp_OnScreen(0, 1);
    } else if ((it->flags & kDispCycles) && it->options) {
        currentSibling = disp_GetNextSibling(direction);
        // Both rows are rebuilt because they share the option number.
        disp_CircleRead(dispLocation[0], currentSibling);
        disp_OnScreen(0, 1);
    }
}

void mirrorStep(bool got, int event) {
    if (!got) {
        disp_DisplayPluginContent(0);
        return;
    }
    if (event != kEvShowSlot) {
        disp_DisplayPluginContent(1);
        return;
    }
    // The chord fires on every pass while held; this test draws the slot text once. As the text
    // replaces the mirrored rows, the next display update finds a difference and draws the
    // module's lines again.
    if (std::strncmp(dispBuff[0], kCurrentSlot, std::strlen(kCurrentSlot)) == 0) return;
    int slot;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        slot = current_slot;
    }
    char text[kRow + 16];
    // current_slot counts from 0, so index 2 reads "Current Slot: 3".
    std::snprintf(text, sizeof text, "%s%d", kCurrentSlot, slot + 1);
    setRow(0, text);
    setRow(1, "");
    disp_OnScreen(0, 1);
}

}  // namespace

namespace disp {
void clearRows() {
    std::memset(dispBuff, 0, sizeof dispBuff);
}
}  // namespace disp

const char* disp_getDisplayBuffer(int row) {
    return row == 0 || row == 1 ? dispBuff[row] : nullptr;
}

int disp_CursorRow() {
    return curRow;
}

void disp_SpaceDisplayToEol(int row) {
    if (row != 0 && row != 1) return;
    size_t n = std::strlen(dispBuff[row]);
    while (n < kDispCols) dispBuff[row][n++] = ' ';
    dispBuff[row][kDispCols] = 0;
}

int disp_GetNextSibling(int direction) {
    const DispMenuItem* it = dispLocation[curRow];
    const int count = it ? it->options : 0;
    if (count == 0) return currentSibling;
    // The direction is added to the option and the result wraps at both ends: with 10 options, 11
    // becomes 1 and 0 becomes 10.
    int n = currentSibling + direction;
    if (n > count) n = 1;
    if (n < 1) n = count;
    return n;
}

int disp_IsTimeToRefresh(int* event) {
    if (dispRefreshTick.load() < kRefreshTicks) return 0;
    dispRefreshTick = 0;
    *event = kEvRefresh;
    return 1;
}

void disp_CircleRead(DispMenuItem* item, int option) {
    dispLocation[0] = item;
    // On the end item both rows point to it, so the pointer never steps outside the table.
    dispLocation[1] = disp_IsEnd(item) ? item : item + 1;
    const bool second = buildRow(0, item, option);
    if (!disp_IsEnd(dispLocation[1])) {
        buildRow(1, dispLocation[1], option);
    } else if (second) {
        // The first item's value had a second line (the slot chooser's).
        plat::copyText(dispBuff[1], kRow, dispStrInput + kDisplayRowSize);
    } else {
        setRow(1, "");
    }
}

void disp_CircleWrite(DispMenuItem* item, int option) {
    char v[kRow];
    secondWord(v, sizeof v);
    labelText(item, 0);
    char row[kRow];
    plat::copyText(row, sizeof row, dispStr);
    std::memset(dispStrInput, 0, sizeof dispStrInput);
    // The select operation gets the option from 0 and the row's second word, for instance "2 abc"
    // for option 3, and its text then follows the label.
    std::snprintf(dispStrInput, kValueTextRoom, "%d %s", option ? option - 1 : 0, v);
    if (item->select) item->select(dispStrInput);
    dispStrInput[kValueTextRoom - 1] = 0;
    append(row, sizeof row, dispStrInput);
    // The result goes to the cursor's row, so the item must be the one shown there.
    setRow(curRow, row);
}

void disp_CircleOptions(DispMenuItem* item, int direction, int option) {
    char v[kRow];
    secondWord(v, sizeof v);
    labelText(item, 0);
    char row[kRow];
    plat::copyText(row, sizeof row, dispStr);
    std::memset(dispStrInput, 0, sizeof dispStrInput);
    // Here the direction stands between the option and the word; otherwise the steps match
    // disp_CircleWrite.
    std::snprintf(dispStrInput, kValueTextRoom, "%d %d %s", option ? option - 1 : 0, direction, v);
    if (item->scroll) item->scroll(dispStrInput);
    dispStrInput[kValueTextRoom - 1] = 0;
    append(row, sizeof row, dispStrInput);
    setRow(curRow, row);
}

void disp_MenuInit() {
    // A restore still pending would replace the start menu on the next pass.
    gRestorePending = false;
    curRow = 0;
    currentSibling = 0;
    DispMenuItem* menu =
        sub_laser && sub_laser->getDisplayMenu ? sub_laser->getDisplayMenu() : nullptr;
    if (!menu) {
        // With null items the select, up, down, scroll and refresh handlers do nothing.
        dispLocation[0] = dispLocation[1] = nullptr;
        setRow(0, "Display Menu");
        setRow(1, "Unavailable");
    } else {
        disp_CircleRead(menu, 0);
    }
    disp_OnScreen(1, 1);
}

void disp_restoreMainMenu() {
    bt_reset();
    gRestorePending = true;
}

void disp_DisplayPluginContent(int force) {
    char lines[2 * kDisplayRowSize] = {};
    if (mod_UpdateDisplayFromPlugIn(force, lines)) {
        const char* r1 = lines + kDisplayRowSize;
        // The rows are redrawn only when the module's lines differ from those shown.
        if (std::strncmp(lines, dispBuff[0], kDispCols) != 0 ||
            std::strncmp(r1, dispBuff[1], kDispCols) != 0) {
            setRow(0, lines);
            setRow(1, r1);
            disp_OnScreen(0, 0);
        }
    }
    // This also runs when no new lines came. If the mirror has just ended the row is -1, and the
    // cursor stays put.
    const int row = mod_PluginCursorRow();
    if ((row == 0 || row == 1) && row != curRow) {
        curRow = row;
        disp_CurMove(row ? kEvDown : kEvUp);
    }
}

void disp_ShowUnansweredSlot() {
    bt_reset();
    DispMenuItem* it = dispLocation[0];
    if (!it || disp_IsEnd(it)) {
        restoreMain();
        return;
    }
    curRow = 0;
    labelText(it, currentSibling);
    // The row is built from the label and a fixed word without running the value operation.
    // dispLocation stays, so select still leads to the item's next menu.
    append(dispStr, kRow, kUnavailable);
    setRow(0, dispStr);
    setRow(1, "");
    disp_OnScreen(1, 1);
}

void disp_ScrollAndSelect() {
    if (gRestorePending.exchange(false)) restoreMain();
    bool mirroring;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        // The flag is copied and the lock released first, because the mirror step takes moduleLock
        // again and the mutex is not recursive.
        mirroring = plugin_display != 0;
    }
    int event = 0;
    // A key event skips the refresh check, so a refresh that is due keeps its tick count and comes
    // on a later pass.
    const bool got = bt_position(&event) || disp_IsTimeToRefresh(&event);
    // While the mirror is on, no event reaches the menu handlers, not even restart.
    if (mirroring) {
        mirrorStep(got, event);
        return;
    }
    if (!got) return;
    switch (event) {
        case kEvRestart:
            disp_MenuInit();
            break;
        case kEvSelect:
            onSelect();
            break;
        case kEvUp:
            onUp();
            break;
        case kEvDown:
            onDown();
            break;
        case kEvRefresh:
            onRefresh();
            break;
        case kEvScrollBack:
        case kEvScrollForward:
            onScroll(event);
            break;
        default:
            break;
    }
}
