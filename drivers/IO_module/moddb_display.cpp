// Plug-in display (opcode 38): the front panel mirrors the display of the
// module in one slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IO_module/frontpanel.h"
#include "IO_module/moddb.h"
#include "IO_module/moddb_text.h"
#include "IO_module/msg_proc.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kDisplayEnds = 1;
constexpr size_t kLinesOffset = 10;  // payload byte of the two display lines
// A module that does not answer its display request, or refuses it, is
// asked again only after the display's refresh period, and after this many
// failed requests in a row the mirror ends.
constexpr int64_t kAskAgainMs = 2000;
constexpr int kFailedAsksEnd = 3;

// Failed display requests of the current mirror, and when the next may go
// out; under moduleLock.
int gFailedAsks = 0;
int64_t gNextAskMs = 0;

char* row(char* text, int i) {
    return text + size_t(i) * kDisplayRowSize;
}

void setRow(char* text, int i, const char* value) {
    std::snprintf(row(text, i), kDisplayRowSize, "%s", value);
}

int slotIndexOf(const char* text) {
    return std::atoi(text);
}

// Asks the mirrored module for its display; the result of the exchange. An
// answer clears the count of failed requests; no answer or a refusal counts
// one and holds the next request back; a busy bus is neither (the next pass
// asks again).
int askDisplay(int index) {
    const uint8_t payload[2] = {1, uint8_t(index + 1)};
    const int rc = msg_SendCmdAndCheckForResp(38, kMsgChanBus, payload, sizeof payload, 0);
    if (rc == kMsgBusy) return rc;
    std::lock_guard<std::mutex> lock(moduleLock);
    if (rc == kMsgOk) {
        gFailedAsks = 0;
    } else {
        ++gFailedAsks;
        gNextAskMs = plat::monotonicMs() + kAskAgainMs;
    }
    return rc;
}

// Ends the mirror of slot index when its module failed too many requests in
// a row; true when it did.
bool endUnanswered(int index) {
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        if (gFailedAsks < kFailedAsksEnd || !plugin_display || current_slot != index) return false;
        plugin_display = 0;
        current_slot = -1;
    }
    disp_ShowUnansweredSlot();
    return true;
}

}  // namespace

void mod_ResetSlotDisplay() {
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        plugin_display = 0;
        current_slot = -1;
    }
    disp_restoreMainMenu();
}

void mod_GetDisplayFromPlugIn(char* text) {
    const int index = slotIndexOf(text);
    if (index < 0 || index >= kModuleSlots) return;
    setRow(text, 0, " ");
    setRow(text, 1, " ");
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        ModuleSlotRecord& r = module[index];
        if (!mod_IsKnown(r)) {
            setRow(text, 0, "Empty");
            setRow(text, 1, "");
            if (r.type == kTypeNone || r.type == kTypeNoName) return;
            // An empty slot under a wide module shows where its display is.
            for (int d = 1; d <= 2; ++d) {
                const int owner = index - d;
                if (owner < 0 || !module[owner].present || module[owner].type != r.type) continue;
                setRow(text, 0, "Multi-Slot unit");
                std::snprintf(row(text, 1), kDisplayRowSize, "Display on slot %d",
                              static_cast<uint8_t>(owner + 1));
                return;
            }
            return;
        }
        current_slot = index;
        std::memset(r.displayStatus, 0, sizeof r.displayStatus);
        std::memset(r.displayLines, ' ', sizeof r.displayLines);
        r.displayFlag = 1;
        // The mirror is on before the request: its answer comes back within
        // the exchange and is taken at once.
        plugin_display = 1;
        gFailedAsks = 0;
    }
    askDisplay(index);
    setRow(text, 0, "Waiting...");
}

size_t mod_setDisplayContent(_MsgBuf* f) {
    const uint8_t* p = f->payload;
    const size_t rx = rxPayload(f);
    if (rx < 5) return 0;
    bool ends = false;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        if (!plugin_display || current_slot < 0 || p[1] != current_slot + 1) return 0;
        ModuleSlotRecord& r = module[current_slot];
        std::memcpy(r.displayStatus, p + 2, sizeof r.displayStatus);
        r.displayFlag = 0;
        if (r.displayStatus[0] == kDisplayEnds)
            ends = true;
        else if (rx >= kLinesOffset + sizeof r.displayLines)
            std::memcpy(r.displayLines, p + kLinesOffset, sizeof r.displayLines);
    }
    if (ends) mod_ResetSlotDisplay();
    return 0;
}

int mod_UpdateDisplayFromPlugIn(int force, char* buffer) {
    int index;
    bool ask;
    {
        std::lock_guard<std::mutex> lock(moduleLock);
        if (!plugin_display || current_slot < 0) return 0;
        index = current_slot;
        ModuleSlotRecord& r = module[index];
        ask = force || r.displayFlag || r.displayStatus[2] == 1;
        if (gFailedAsks > 0 && plat::monotonicMs() < gNextAskMs) ask = false;
        if (ask) r.displayFlag = 1;
    }
    if (ask && askDisplay(index) != kMsgOk) {
        endUnanswered(index);
        return 0;
    }
    std::lock_guard<std::mutex> lock(moduleLock);
    if (!plugin_display || current_slot != index) return 0;
    const ModuleSlotRecord& r = module[index];
    if (isBufferBlank(r.displayLines, sizeof r.displayLines)) return 0;
    for (int i = 0; i < 2; ++i) {
        std::memcpy(row(buffer, i), r.displayLines + size_t(i) * kDisplayLine, kDisplayLine);
        row(buffer, i)[kDisplayLine] = 0;
    }
    return 1;
}

void mod_readSlot(char* text) {
    const int index = slotIndexOf(text);
    if (index < 0 || index >= kModuleSlots) {
        std::snprintf(text, 17, "%s", "Invalid Option");
        return;
    }
    std::lock_guard<std::mutex> lock(moduleLock);
    const ModuleSlotRecord& r = module[index];
    const char* name = r.type == kTypeNoName ? "Unknown" : r.type == kTypeNone ? "Empty" : r.name;
    std::snprintf(text, 17, "%.16s", name);
}

int mod_PluginCursorRow() {
    std::lock_guard<std::mutex> lock(moduleLock);
    if (!plugin_display || current_slot < 0) return -1;
    return module[current_slot].displayStatus[1];
}
