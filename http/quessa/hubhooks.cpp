// The hub halves of the slot pages and the slot alarm evaluation: the hub
// pages are written by a later build stage. Until then these calls write
// nothing, store nothing and report success (0), so a hub carrier card is
// shown and evaluated as any other card.
#include "pagewriters.h"

int32_t http_evalVornAlarm(int slot, int hub) {
    (void)slot;
    (void)hub;
    return 0;
}

int http_genVORNLink(int fd, int hub) {
    (void)fd;
    (void)hub;
    return 0;
}

int http_genVORNPage(SysInfo* info, int hub, UserEntry* user) {
    (void)info;
    (void)hub;
    (void)user;
    return 0;
}
