// The single-unit chassis record: the system pages, the stand-ins for the
// slot and hub pages, no card value cache, and every command forwarded
// through the common table.
#include <cstdio>

#include "solo.h"

namespace solo {

namespace {

constexpr int kSlots = 1;

int cachedValue(const AttrCli* row, int slot, int, char* buf, size_t size) {
    return get_shm_value(row, slot, buf, size);
}

void vornInit() {
    http_vorn_init();
}

}  // namespace

void routeCommand(const CommandPost& c, AttrCliTable* table, UserEntry* user, std::string* reply) {
    char buf[kLineMax] = {};
    std::snprintf(buf, sizeof buf, "%s", c.line.c_str());
    const bool slotOk = c.slot >= 0 && c.slot <= kSlots;
    const int r =
        slotOk && table ? processCmdToServer(buf, table->attr, table->count, c.slot, user) : -1;
    *reply = http_commandReply(c.label, r, buf);
}

HttpChassis chassis() {
    HttpChassis c{};
    c.program = kProgram;
    c.compat = SYSTEM_COMPAT_SOLO;
    c.slots = kSlots;
    c.slotPages = false;
    c.hubPages = false;
    c.refreshThreads = false;
    c.pages = http_systemPageWriters();
    c.pages.slot = http_genSlotPage;
    c.pages.slotContents = http_genSlotiFramePage;
    c.pages.vornContents = http_genVORNiFramePage;
    c.pages.vornSlotContents = http_genVORNSlotiFramePage;
    c.pages.vornInit = vornInit;
    c.cachedValue = cachedValue;
    c.routeCommand = routeCommand;
    return c;
}

}  // namespace solo
