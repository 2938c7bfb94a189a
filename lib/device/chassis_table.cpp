// The card models of the product set, in their fixed order.
#include "device/chassis.h"

namespace {
constexpr uint32_t S = 1;  // single unit SOLO
constexpr uint32_t M = 2;  // Morvessa
constexpr uint32_t V = 4;  // VORN
constexpr uint32_t O = 8;  // Ondessa
}  // namespace

const CardModelEntry chassis_name_file_type_table[] = {
    // single unit: codes 5 and 21 the amplifiers with a shut-off alarm, 15
    // the pre-amplifier with a gain alarm, and the receiver model
    {"ST-1310", "st1310.xml", 1, S},
    {"ST-1550", "st1550.xml", 2, S},
    {"SR-PIN", "srpin.xml", 3, S},
    {"SR-APD", "srapd.xml", 4, S},
    {"SA-EDFA17", "saedfa17.xml", 5, S},
    {"SA-EDFA20", "saedfa20.xml", 21, S},
    {kGainReceiverModel, "srrf1g.xml", 14, S},
    {"ST-DFB", "stdfb.xml", 8, S},
    {"SR-RET", "srret.xml", 9, S},
    {"ST-CWDM", "stcwdm.xml", 10, S},
    {"SA-PRE", "sapre.xml", 15, S},
    // Morvessa
    {"MT-1310", "mt1310.xml", 1, M},
    {"MT-1550", "mt1550.xml", 2, M},
    {"MR-PIN", "mrpin.xml", 3, M},
    {"MR-APD", "mrapd.xml", 4, M},
    {"MA-EDFA17", "maedfa17.xml", 5, M},
    {"MA-EDFA20", "maedfa20.xml", 6, M},
    {"MR-QUAD", "mrquad.xml", 8, M},
    {"MS-OSW", "mssw.xml", 13, M},
    {"MT-DFB", "mtdfb.xml", 10, M},
    {"MR-RET", "mrret.xml", 11, M},
    {"MT-CWDM", "mtcwdm.xml", 12, M},
    {"MA-PRE", "mapre.xml", 9, M},
    {"MR-RF1G", "mrrf1g.xml", 14, M},
    {"MP-PSU", "mppsu.xml", 15, M},
    {"MH-PROXY", "mhproxy.xml", 19, M},
    {"MH-PROXY8", "mhproxy8.xml", 18, M},
    // VORN
    {"VT-1310", "vt1310.xml", 28, V},
    {"VT-1550", "vt1550.xml", 21, V},
    {"VR-PIN", "vrpin.xml", 22, V},
    {"VR-APD", "vrapd.xml", 23, V},
    {"VA-EDFA17", "vaedfa17.xml", 24, V},
    {"VA-EDFA20", "vaedfa20.xml", 25, V},
    {"VA-EDFA17D", "vaedfa17d.xml", 24 | kCardVariant, V},
    {"VR-QUAD", "vrquad.xml", 27, V},
    {"VS-OSW", "vssw.xml", 20, V},
    {"VT-DFB", "vtdfb.xml", 29, V},
    {"VT-DFBH", "vtdfbh.xml", 29 | kCardVariant, V},
    {"VR-RET", "vrret.xml", 30, V},
    {"VP-PSU", "vppsu.xml", 31, V},
    // Ondessa
    {"OT-1310", "ot1310.xml", 1, O},
    {"OT-1310H", "ot1310h.xml", 1 | kCardVariant, O},
    {"OT-1550", "ot1550.xml", 20, O},
    {"OR-PIN", "orpin.xml", 3, O},
    {"OR-APD", "orapd.xml", 4, O},
    {"OA-EDFA17", "oaedfa17.xml", 5, O},
    {"OA-EDFA20", "oaedfa20.xml", 6, O},
    {"OA-EDFA23", "oaedfa23.xml", 6 | kCardVariant, O},
    {"OS-OSW", "ossw.xml", 13, O},
    {"OT-DFB", "otdfb.xml", 10, O},
    {"OR-RET", "orret.xml", 11, O},
    {"OT-CWDM", "otcwdm.xml", 12, O},
    {"OT-CWDM8", "otcwdm8.xml", 12 | kCardVariant, O},
    {"OA-PRE", "oapre.xml", 9, O},
    {"OR-RF1G", "orrf1g.xml", 14, O},
    {"OH-PROXY", "ohproxy.xml", 19, O},
    {"OH-PROXY8", "ohproxy8.xml", 18, O},
    // the multi-slot controller units, named like their system types
    {"Ondessa", "Ondix.xml", 26, O},
    {"Morvessa", "Morvessa.xml", 7, M},
    {"VORN", "Vorn.xml", 16, V},
    // a present card of no known type
    {"Unknown", nullptr, kCardTypeUnknown, S | M | V},
    {nullptr, nullptr, kCardTypeEnd, 0},
};

static_assert(sizeof chassis_name_file_type_table / sizeof chassis_name_file_type_table[0] == 62);

int chassis_name_file_type_table_num() {
    return 62;
}
