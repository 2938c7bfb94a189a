// Listings of the command core: supported model names and attribute help.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "device/chassis.h"
#include "hub/hubutil.h"

int ut_doModuleSupport(uint32_t mask) {
    for (int i = 0; i < chassis_name_file_type_table_num(); i++) {
        const char* name = chassis_get_name_per_entry(i, mask);
        // An entry without a name for this mask is skipped, as are variants and names containing
        // "Unknown".
        if (!name) continue;
        if (chassis_get_type_per_entry(i, mask) & kCardVariant) continue;
        if (std::strstr(name, "Unknown")) continue;
        std::printf("\t%s\n", name);
    }
    return 0;
}

int ut_printMenuHelp(const AttrCliTable* table, int mode) {
    if (!table) return -1;
    int printed = 0;
    // The second bound keeps the loop within kMaxAttrs rows even if count is larger.
    for (int i = 0; i < table->count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        // Both sides are truth values, so any mode other than 0 selects the rows whose hidden is
        // not 0.
        if ((mode == 0) != (a.hidden == 0)) continue;
        std::printf("%-18s", a.baseLabel);
        // Only printed rows are counted, so skipped ones leave no gaps in the five columns.
        if (++printed % 5 == 0) std::printf("\n");
    }
    std::printf("\n");
    return 0;
}

int ut_printMenuHelpWithMatch(const AttrCliTable* table, const char* word) {
    if (!table || !word) return -1;
    for (int i = 0; i < table->count && i < kMaxAttrs; i++) {
        const AttrCli& a = table->attr[i];
        // The whole label must match, and the first row that does ends the search.
        if (strcasecmp(a.baseLabel, word) != 0) continue;
        // A row without help text shows the loader's text for none.
        std::printf("%s:\n%s\n", a.baseLabel, a.help && *a.help ? a.help : undefHelp);
        return 0;
    }
    return -1;
}
