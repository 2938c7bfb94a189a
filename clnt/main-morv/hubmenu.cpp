// The hub menu: while a hub proxy card (type 18 or 19) is in a slot, the
// word "Vorn" selects a hub behind it, the prompt gains the hub part, and
// the menu's words act on the selected hub and hub slot. Other words are
// read, never written, as attributes of the hub slot and the hub unit
// through the server, with the hub address as the request's system word.
//
// The hub records, the chain row of internalList and the selection are
// changed by the housekeeping thread too: all of them are read and written
// under hubPoolMutex(), and a table is used through a reference of the
// reader's own (TableRef), never the record's.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "device/chassis.h"
#include "hub/address.h"
#include "msg/replies.h"
#include "msg/resptable.h"
#include "session.h"

VornHubRecord vorn_ui[kHubRecords];

namespace {

constexpr int kHubLine = 4;  // SystemCompat of the hub line's cards
constexpr int kHubReadMax = 4;
constexpr size_t kUnitMax = 8;

int current_hub_id = 0;
int current_hub_slot_id = 0;
char prompt_addon[100] = "";
int found_addon_help = -1;  // the prompt thread's alone

enum class Listing { Info, Status, Alarm };

bool selected(const AttrCli& row, Listing l) {
    return l == Listing::Info ? row.isInfo : l == Listing::Status ? row.isStatus : row.isAlarm;
}

HubView hubView(int hub) {
    return hubViewOf(vorn_ui, hub);
}

const char* hubLineName(uint32_t type) {
    return chassis_map_type_to_name(type, kHubLine);
}

bool menuActive(int* hub, int* hubSlot) {
    hubSelection(hub, hubSlot);
    return *hub >= 1 && *hub <= kHubRecords && *hubSlot >= 1 && *hubSlot <= kHubSlots;
}

void select(int hub, int hubSlot) {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    current_hub_id = hub;
    current_hub_slot_id = hubSlot;
    if (hub)
        std::snprintf(prompt_addon, sizeof prompt_addon, "[vorn-%d slot-%d]", hub, hubSlot);
    else
        prompt_addon[0] = '\0';
}

const AttrCli* rowLabelled(const AttrCliTable* table, const char* word) {
    if (!table || !word) return nullptr;
    for (int i = 0; i < table->count && i < kMaxAttrs; i++)
        if (strcasecmp(table->attr[i].baseLabel, word) == 0) return &table->attr[i];
    return nullptr;
}

void vrn_printResponse(int count, int index, char* reply) {
    if (strcasecmp(reply, kAnsTimeout) == 0) std::snprintf(reply, kCmdLineSize, "%s", kAnsNA);
    terminalSafe(reply);  // a hub's texts never reach the terminal as control sequences
    if (count >= 2)
        std::printf(" [%d] %s", index, reply);
    else
        std::printf(" %s", reply);
    std::fflush(stdout);
}

bool addressUsable(int address) {
    const int hub = hubAddressLine(address), hubSlot = hubAddressSlot(address);
    return hub >= 1 && hub <= kHubRecords && hubSlot <= kHubSlots;
}

void vrn_sendToServer(const AttrCli* row, int index, int address) {
    if (!row || !addressUsable(address) || index > kHubReadMax) return;
    if (index == 1) {
        std::printf(" %s", row->baseLabel);
        size_t unit = strnlen(row->cliUom, sizeof row->cliUom);
        if (unit >= 1 && unit <= kUnitMax) std::printf(" (%.8s)", row->cliUom);
        std::printf(":\n\t");
    }
    char reply[kCmdLineSize] = {};
    sendRecvMsg(row, tsd_slotId, index, "", reply, sizeof reply, address);
    vrn_printResponse(row->numIndex, index, reply);
}

int vrn_sendComposite(const AttrCli* row, int address) {
    if (!row || !addressUsable(address) || row->hidden) return -1;
    for (int i = 1; i == 1 || i <= row->numIndex; i++) vrn_sendToServer(row, i, address);
    std::putchar('\n');
    return 0;
}

void vrn_printHubSlotComposite(int hub, int hubSlot, const AttrCliTable* hubTable, Listing l) {
    const HubView v = hubView(hub);
    const uint32_t type = v.cardType[hubSlot - 1];
    const bool present = v.present[hubSlot - 1] != 0;
    std::printf("\nVorn %d Slot %d (%s)\n", hub, hubSlot,
                present ? hubLineName(type) : kEmptySlotName);
    if (type == kCardTypeEmpty || !present) return;
    const int address = hubAddressWord(hub, hubSlot);
    if (l == Listing::Info && hubTable)
        for (int i = 0; i < hubTable->count && i < kMaxAttrs; i++)
            if (hubTable->attr[i].isInfo) vrn_sendComposite(&hubTable->attr[i], address);
    TableRef t(hubTableAcquire(vorn_ui, hub, hubSlot));
    if (const AttrCliTable* table = t.get())
        for (int i = 0; i < table->count && i < kMaxAttrs; i++)
            if (selected(table->attr[i], l)) vrn_sendComposite(&table->attr[i], address);
}

void listing(Listing l) {
    int hub, hubSlot;
    if (!menuActive(&hub, &hubSlot)) return;
    TableRef hubTable(hubTableAcquire(vorn_ui, hub, 0));
    const AttrCliTable* table = hubTable.get();
    if (!table) return;
    std::printf("Vorn %d\n", hub);
    for (int i = 0; i < table->count && i < kMaxAttrs; i++)
        if (selected(table->attr[i], l)) vrn_sendComposite(&table->attr[i], hubAddressWord(hub, 0));
    vrn_printHubSlotComposite(hub, hubSlot, table, l);
    std::fflush(stdout);
}

int vrn_printGenericHelp(int hub, int hubSlot, int mode) {
    if (hub < 1 || hub > kHubRecords || hubSlot < 1 || hubSlot > kHubSlots) return -1;
    std::printf("\n\nSystem Commands: ");
    int count = 0;
    for (const CliCmdEntry* row = internalList_addon; row->handler; row++) {
        if (strcasecmp(row->hidden, mode == 0 ? "no" : "yes") != 0) continue;
        std::printf("%-18s", row->word);
        if (++count % 5 == 0) std::putchar('\n');
    }
    std::putchar('\n');
    {
        TableRef t(hubTableAcquire(vorn_ui, hub, 0));
        if (const AttrCliTable* table = t.get()) ut_printMenuHelp(table, mode);
    }
    TableRef t(hubTableAcquire(vorn_ui, hub, hubSlot));
    if (const AttrCliTable* table = t.get()) {
        std::printf("\n\nModule Commands: ");
        ut_printMenuHelp(table, mode);
    }
    std::putchar('\n');
    return 0;
}

// The help of a hub table's row: hub words are reads, so a Syntax line
// is given as the read this menu makes of the row (the word, and the
// instance when it has more than one). 0, or -1 when no row has the word.
int hubRowHelp(const AttrCliTable* table, const char* word) {
    const AttrCli* row = rowLabelled(table, word);
    if (!row) return -1;
    const char* syntax = std::strstr(row->help, "Syntax:");
    if (!syntax) {
        std::printf("%s:\n%s\n", row->baseLabel, row->help);
        return 0;
    }
    std::printf("%s:\n%.*sSyntax: %s%s (read only behind a hub unit)\n", row->baseLabel,
                int(syntax - row->help), row->help, row->baseLabel,
                row->numIndex >= 2 ? " [<channel>]" : "");
    return 0;
}

// The first word of the line and the second, or null.
const char* words(char* line, const char** second) {
    char* save = nullptr;
    const char* first = strtok_r(line, kWordSeparators, &save);
    *second = first ? strtok_r(nullptr, kWordSeparators, &save) : nullptr;
    return first;
}

}  // namespace

void hubSelection(int* hub, int* hubSlot) {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    *hub = current_hub_id;
    *hubSlot = current_hub_slot_id;
}

void vorn_init() {
    hubRecordsInit(vorn_ui);
    select(0, 0);
}

int vrn_update_InternalCli(CliCmdEntry* list, CliCmdEntry* addon, int operation) {
    if (!list || operation == 0) return 0;
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    for (CliCmdEntry* row = list;; row++) {
        if (operation == 1 && !row->handler) {
            if (!row->next) row->next = addon;
            return 0;
        }
        if (operation == -1 && row->next == addon) {
            row->next = nullptr;
            return 0;
        }
        if (!row->handler) return 0;  // the list's end: nothing linked
    }
}

void vrn_updateCLIMenu(uint32_t) {
    // Linked exactly while some slot holds a proxy card, whatever the change
    // was: a proxy card replaced directly by another card unlinks it too.
    if (anyProxyCard()) {
        vrn_update_InternalCli(internalList, internalList_addon, 1);
        return;
    }
    vrn_update_InternalCli(internalList, internalList_addon, -1);
    char exitLine[] = "exit";
    vrn_doExitHub(exitLine);
}

void vrn_houseCleaning() {
    ut_VornSanityCheck(vorn_ui, kHubDefPath, vrn_update_VornAttrUI);
}

int vrn_isAlternativeMenu(char* line) {
    int hub, hubSlot;
    if (!menuActive(&hub, &hubSlot)) return 0;
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    const char* word = strtok_r(copy, kWordSeparators, &save);
    if (!word) return 0;
    for (const CliCmdEntry* row = internalList_addon; row->handler; row++) {
        if (strcasecmp(row->word, word) != 0) continue;
        row->handler(line);
        if (row->handler == vrn_doHelp && found_addon_help == -1) return 0;
        return 1;
    }
    return 0;
}

int vrn_doQueryModule(char* line) {
    int hub, hubSlot;
    if (!menuActive(&hub, &hubSlot)) return 0;
    const char* second = nullptr;
    const char* word = words(line, &second);
    if (!word) return 0;
    long instance = 1;
    // An instance below 1, or not a number, reads instance 1.
    if (second && (!wholeNumber(second, &instance) || instance < 1)) instance = 1;
    if (instance > kHubReadMax) instance = kHubReadMax + 1;  // not read, as any above 4
    {
        TableRef t(hubTableAcquire(vorn_ui, hub, hubSlot));
        if (const AttrCli* row = rowLabelled(t.get(), word)) {
            vrn_sendToServer(row, int(instance), hubAddressWord(hub, hubSlot));
            std::putchar('\n');
            return 1;
        }
    }
    TableRef t(hubTableAcquire(vorn_ui, hub, 0));
    if (const AttrCli* row = rowLabelled(t.get(), word)) {
        vrn_sendToServer(row, int(instance), hubAddressWord(hub, 0));
        std::putchar('\n');
        return 1;
    }
    std::printf("Command (%s) not supported\n", word);
    return 1;
}

void vrn_print_prompt_addon() {
    char text[sizeof prompt_addon];
    {
        std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
        if (!current_hub_id) return;
        std::memcpy(text, prompt_addon, sizeof text);
    }
    std::printf("%s >", text);
}

void vrn_doHelp(char* line) {
    found_addon_help = -1;
    int hub, hubSlot;
    if (!menuActive(&hub, &hubSlot)) return;
    const char* second = nullptr;
    words(line, &second);
    if (!second) {
        found_addon_help = vrn_printGenericHelp(hub, hubSlot, 0);
        return;
    }
    for (const CliCmdEntry* row = internalList_addon; row->handler; row++) {
        if (strcasecmp(row->word, second) != 0) continue;
        std::printf("%s:\n%s\n", row->word, row->help);
        found_addon_help = 0;
        return;
    }
    {
        TableRef t(hubTableAcquire(vorn_ui, hub, 0));
        if (t.get()) {
            found_addon_help = hubRowHelp(t.get(), second);
            if (found_addon_help == 0) return;
        }
    }
    TableRef t(hubTableAcquire(vorn_ui, hub, hubSlot));
    if (t.get()) found_addon_help = hubRowHelp(t.get(), second);
}

void vrn_doHiddenHelp(char*) {
    int hub, hubSlot;
    hubSelection(&hub, &hubSlot);
    vrn_printGenericHelp(hub, hubSlot, 1);
}

void vrn_doSelectHub(char* line) {
    const int slot = tsd_slotId;
    const uint32_t type = slot >= 1 && slot <= max_num_slots ? slotView(slot).type : kCardTypeEmpty;
    if (type != kCardTypeHubProxy8 && type != kCardTypeHubProxy) {
        std::puts("Not proxy capable slot");
        return;
    }
    const char* arg = nullptr;
    words(line, &arg);
    auto list = [](int from, int to) {
        for (int h = from; h <= to; h++) std::printf("Vorn %d - %s\n", h, hubView(h).name);
    };
    if (!arg) {
        if (type == kCardTypeHubProxy8)
            list(1, kHubRecords);
        else if (slot <= kHubRecords)
            list(slot, slot);
        return;
    }
    if (strcasecmp(arg, "all") == 0) {
        list(1, kHubRecords);
        return;
    }
    long n;
    // An eight-hub card serves hubs 1 to 8 under their own numbers; behind a
    // one-hub card the hub's number is the card's slot.
    const bool allowed = wholeNumber(arg, &n) && n >= 1 && n <= kHubRecords &&
                         (type == kCardTypeHubProxy8 || n == slot);
    if (!allowed) {
        std::puts("Selection not allow");
        return;
    }
    std::printf("Vorn %ld (%s) selected\n", n, hubView(int(n)).name);
    select(int(n), 1);
}

void vrn_doSelectHubSlot(char* line) {
    int hub, hubSlot;
    if (!menuActive(&hub, &hubSlot)) return;
    const char* arg = nullptr;
    words(line, &arg);
    const HubView v = hubView(hub);
    if (!arg) {
        for (int s = 1; s <= kHubSlots; s++)
            std::printf("Slot %d - %s\n", s, hubLineName(v.cardType[s - 1]));
        return;
    }
    long n;
    if (!wholeNumber(arg, &n) || n < 1 || n > kHubSlots) {
        std::puts(kOutOfRange);
        return;
    }
    std::printf("Slot %ld (%s) selected\n", n,
                v.present[n - 1] ? hubLineName(v.cardType[n - 1]) : kEmptySlotName);
    select(hub, int(n));
}

void vrn_doExitHub(char*) {
    std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
    if (current_hub_id) select(0, 0);
}

void vrn_doModuleSupport(char*) {
    ut_doModuleSupport(kHubLine);
}

void vrn_doInfo(char*) {
    listing(Listing::Info);
}
void vrn_doStatus(char*) {
    listing(Listing::Status);
}
void vrn_doAlarm(char*) {
    listing(Listing::Alarm);
}
