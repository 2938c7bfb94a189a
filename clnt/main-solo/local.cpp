// The listings of the single unit: every flagged attribute of the unit's
// table, each index asked for the unit's module; no headings.
#include "msg/systype.h"
#include "solo.h"

namespace solo {

namespace {

// Listings ask for the unit's module (slot 1) with the single unit's
// chassis bit as system word.
constexpr int kListingSlot = 1;

void listFlagged(uint8_t AttrCli::*flag) {
    for (int i = 0; i < numParsed && i < kMaxAttrs; i++)
        if (arrAttrCli.attr[i].*flag) sendComposit(&arrAttrCli.attr[i]);
}

}  // namespace

void sendComposit(const AttrCli* row) {
    ::sendComposit(row, kListingSlot, SYSTEM_COMPAT_SOLO);
}

void doInfo(char*) {
    listFlagged(&AttrCli::isInfo);
}

void doStatus(char*) {
    listFlagged(&AttrCli::isStatus);
}

void doAlarm(char*) {
    listFlagged(&AttrCli::isAlarm);
}

}  // namespace solo
