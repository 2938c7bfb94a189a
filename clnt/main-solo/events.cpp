// The notification line of the single unit: no slot part, no hub form.
#include <cstdio>

#include "solo.h"

namespace solo {

void formatNotification(const NotifyStruct& n, char* out, size_t size) {
    std::snprintf(out, size, "Notification:%s[%d] type=%s level=%s value=%s\n", n.attrLabel,
                  n.index, notifyKindWord(n.alarm), notifyLevelWord(n.level), n.value);
}

void checkForNotification(const CommMsg* msg) {
    if (routeReply(msg)) return;
    NotifyStruct n;
    if (!parseNotification(msg, &n)) return;
    char line[sizeof n.attrLabel + sizeof n.value + 64];
    formatNotification(n, line, sizeof line);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace solo
