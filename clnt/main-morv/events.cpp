// Notifications of the multi-slot session: the plain form with the slot,
// and the hub form when a hub unit behind a proxy card raised them.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "hub/address.h"
#include "session.h"

// Prints unsolicited messages on the session's output, after routeReply has had the chance to
// claim them as replies. What does not parse is dropped silently. On a chassis that is not itself
// a Vorn, a hub address in the system field sends the message to vrn_checkForSubNotification,
// which parses it again and names the hub; the rest get the plain form.
void checkForNotification(const CommMsg* msg) {
    if (routeReply(msg)) return;
    NotifyStruct n;
    if (!parseNotification(msg, &n)) return;
    if (sys_compat != SYSTEM_COMPAT_VORN && isHubAddressWord(n.system)) {
        vrn_checkForSubNotification(msg);
        return;
    }
    // Slot 0 leaves the text empty: slot 3 gives "Notification:slot 3 ", slot 0 just
    // "Notification: ".
    char slotText[16] = "";
    if (n.slot != 0) std::snprintf(slotText, sizeof slotText, "slot %d", n.slot);
    std::printf("Notification:%s %s[%d] type=%s level=%s value=%s\n", slotText, n.attrLabel,
                n.index, notifyKindWord(n.alarm), notifyLevelWord(n.level), n.value);
    std::fflush(stdout);
}

void vrn_checkForSubNotification(const CommMsg* msg) {
    NotifyStruct n;
    if (!parseNotification(msg, &n)) return;
    const int hub = hubAddressLine(n.system), hubSlot = hubAddressSlot(n.system);
    // Checked before the first printf, so a hub number out of range leaves no half-written line.
    if (hub < 1 || hub > kHubRecords) return;
    std::printf("Notification: ");
    if (strcasecmp(n.attrLabel, "CardPresence") == 0) {
        // The value's first word: the card's model name.
        char model[20] = "";
        // The width 19 leaves room for the closing zero; a blank value leaves model empty.
        std::sscanf(n.value, "%19s", model);
        if (hubSlot == 0)
            std::printf("slot %d %s [Vorn %d] ", n.slot, n.attrLabel, hub);
        else
            std::printf("slot %d %s [Vorn %d slot %d] ", n.slot, n.attrLabel, hub, hubSlot);
        std::printf("type=%s level=%s value=%s\n", notifyKindWord(n.alarm),
                    notifyLevelWord(n.level), model);
    } else {
        // Hub slot 0 stands for the hub unit itself: hub 2 prints "[Vorn 2]", its slot 5 "[Vorn 2
        // slot 5]".
        if (hubSlot == 0)
            std::printf("slot %d [Vorn %d] %s[%d] ", n.slot, hub, n.attrLabel, n.index);
        else
            std::printf("slot %d [Vorn %d slot %d] %s[%d] ", n.slot, hub, hubSlot, n.attrLabel,
                        n.index);
        std::printf("type=%s level=%s value=%s\n", notifyKindWord(n.alarm),
                    notifyLevelWord(n.level), n.value);
    }
    std::fflush(stdout);
}
