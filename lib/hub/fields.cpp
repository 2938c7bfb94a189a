// One field of the hub inventory file, read or written in place; and the
// file's creation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hub/hubutil.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/root.h"

namespace {

// The word of a line at index (0 the name), at most width characters.
bool lineWord(const char* line, int index, char* out, int width) {
    // Words are found by the blanks between them, not by column, so the padding of right-aligned
    // fields drops out: in a line starting "Empty 255", index 1 gives "255".
    const char* p = line;
    for (int i = 0;; i++) {
        while (*p == ' ' || *p == '\t' || *p == '\n') p++;
        if (!*p) return false;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != '\n') end++;
        if (i == index) {
            // A longer word is cut to width; out needs width + 1 bytes for the terminator.
            int n = int(end - p) < width ? int(end - p) : width;
            std::memcpy(out, p, size_t(n));
            out[n] = '\0';
            return true;
        }
        p = end;
    }
}

}  // namespace

int ut_SetGetInfoByHubSlot(int hub, int field, char* text, int write) {
    if (hub < 1 || hub > kHubInventoryLines || field < 0 || field > kHubSlots || !text) return -1;
    const long at = hubInventoryOffset(hub, field);
    const int width = hubInventoryFieldWidth(field);
    // A field is rewritten in place; the file is never followed through a link.
    plat::Fd fd(::open(plat::rootPath(kHubInventoryPath).c_str(),
                       (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    if (write) {
        // "%*s" pads but never cuts, so a wider text would run over the next field.
        if (std::strlen(text) > size_t(width)) return -1;
        char buf[kHubNameWidth + 2];
        // The text is right-aligned to its full width, which overwrites all of the old one. The
        // last slot also renews the line feed: field 10 starts at byte 16 + 9 * 4 = 52, and its
        // line feed is byte 56.
        int n = std::snprintf(buf, sizeof buf, field == kHubSlots ? "%*s\n" : "%*s", width, text);
        return ::pwrite(fd.get(), buf, size_t(n), at) == n ? 0 : -1;
    }
    char line[kHubInventoryLineSize + 1] = {};
    const long lineAt = hubInventoryOffset(hub, 0);
    // A short read is accepted; the call then fails only if the wanted word is not there.
    ssize_t got = ::pread(fd.get(), line, kHubInventoryLineSize, lineAt);
    if (got <= 0) return -1;
    line[got] = '\0';
    return lineWord(line, field, text, width) ? 0 : -1;
}

// Each line comes to 16 + 10 * 4 + 1 = 57 bytes, the fixed size that later writes in place depend
// on.
int hubInventoryCreate() {
    std::string text;
    char buf[kHubInventoryLineSize + 1];
    for (int line = 0; line < kHubInventoryLines; line++) {
        int n = std::snprintf(buf, sizeof buf, "%*s", kHubNameWidth, kHubNameEmpty);
        text.append(buf, size_t(n));
        for (int s = 0; s < kHubSlots; s++) {
            n = std::snprintf(buf, sizeof buf, "%*s", kHubSlotFieldWidth, kHubSlotEmpty);
            text.append(buf, size_t(n));
        }
        text.push_back('\n');
    }
    return plat::writeFileAtomic(plat::rootPath(kHubInventoryPath), text, kHubInventoryMode) ? 0
                                                                                             : -1;
}
