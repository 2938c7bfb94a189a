// Local commands of the chassis: the information, status and alarm
// listings of the system and the selected slot, slot selection, the
// supported modules and the card types.
#include <cstdio>
#include <cstring>

#include "device/chassis.h"
#include "session.h"

namespace {

enum class Listing { Info, Status, Alarm };

bool selected(const AttrCli& row, Listing l) {
    switch (l) {
        case Listing::Info:
            return row.isInfo;
        case Listing::Status:
            return row.isStatus;
        case Listing::Alarm:
            return row.isAlarm;
    }
    return false;
}

void listRows(const AttrCliTable* table, Listing l, int slot) {
    if (!table) return;
    for (int i = 0; i < table->count && i < kMaxAttrs; i++)
        if (selected(table->attr[i], l)) sendComposit(&table->attr[i], slot, kCraftSystemWord);
}

void listing(Listing l) {
    std::puts("System");
    listRows(&arrCommonAttrCli, l, 0);
    const int slot = tsd_slotId;
    if (slot < 1 || slot > max_num_slots) return;
    const SlotView v = slotView(slot);
    std::printf(l == Listing::Info ? "\nSlot %d (%s)\n" : "Slot %d (%s)\n", slot, v.name);
    if (v.type == kCardTypeEmpty) return;
    if (l == Listing::Info) listRows(&arrCommonAttrCli, Listing::Info, slot);
    // The table the listing started with, even if the card changes meanwhile.
    TableRef t(slotTableAcquire(slot));
    listRows(t.get(), l, slot);
    std::fflush(stdout);
}

// The first argument of the line (after the command word), or null; more
// tells whether a further word follows.
const char* argument(char* line, const char* separators, bool* more = nullptr) {
    char* save = nullptr;
    strtok_r(line, separators, &save);
    const char* arg = strtok_r(nullptr, separators, &save);
    if (more) *more = arg && strtok_r(nullptr, separators, &save);
    return arg;
}

}  // namespace

void doInfo(char*) {
    listing(Listing::Info);
}
void doStatus(char*) {
    listing(Listing::Status);
}
void doAlarm(char*) {
    listing(Listing::Alarm);
}

void doSelectSlot(char* line) {
    const char* arg = argument(line, kWordSeparators);
    if (!arg) {
        for (int n = 1; n <= max_num_slots; n++) {
            const SlotView v = slotView(n);
            std::printf("Slot %d - %s\n", n, v.name);
            // A wide card covers the next slots: listed under its name,
            // never past the last slot.
            const int width = v.width();
            if (width == 2 || width == 3)
                for (int k = 1; k < width && n < max_num_slots; k++)
                    std::printf("Slot %d - %s\n", ++n, v.name);
        }
        return;
    }
    long n;
    if (!wholeNumber(arg, &n) || n < 0 || n > max_num_slots) {
        std::puts(kOutOfRange);
        return;
    }
    if (n == 0) {
        std::printf("Slot %d selected\n", 0);
    } else {
        std::printf("Slot %ld (%s) selected\n", n, slotView(int(n)).name);
    }
    tsd_slotId = int(n);
}

void doModuleSupport(char*) {
    ut_doModuleSupport(uint32_t(sys_compat));
}

void doCardType(char* line) {
    const char* arg = argument(line, " ");
    if (!arg) {
        for (int n = 1; n <= max_num_slots; n++)
            std::printf("Slot-%d: %s\n", n,
                        chassis_map_type_to_name(slotView(n).type, uint32_t(sys_compat)));
        return;
    }
    long n;
    if (!wholeNumber(arg, &n) || n < 1 || n > max_num_slots) {
        std::puts(kOutOfRange);
        return;
    }
    std::printf("%s\n", chassis_map_type_to_name(slotView(int(n)).type, uint32_t(sys_compat)));
}
