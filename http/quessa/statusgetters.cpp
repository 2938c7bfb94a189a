// System values of the status page read from the system database and the
// clock directly. Each getter writes at most its size (always terminated)
// and is given room for its whole text. Community texts never reach a
// page: only one asterisk per character.
#include <linux/rtc.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "device/rtc.h"
#include "httpd.h"
#include "msg/resptable.h"
#include "pagewriters.h"
#include "platform/root.h"

namespace {

// A null buffer or zero size gives -1 before anything is written. A text longer than the room is
// cut and still terminated, and the result is 0 even then, so a caller can't learn of a cut from
// it.
int putOut(char* buf, size_t size, const std::string& text) {
    if (!buf || size == 0) return -1;
    std::snprintf(buf, size, "%s", text.c_str());
    return 0;
}

// The name may fill its field with no terminator, so strnlen stops at the field's end. "public"
// becomes six asterisks: the length shows, the characters don't.
std::string masked(const Community& c) {
    return std::string(strnlen(c.name, sizeof c.name), '*');
}

int hostname(int handle, char* buf, size_t size) {
    char name[20] = {};
    if (db_GetHostname(handle, name, sizeof name) != 0) return -1;
    // A name of 20 characters leaves no room for a terminator in the local array, hence the
    // bounded length here. contact and location do the same with 30.
    return putOut(buf, size, std::string(name, strnlen(name, sizeof name)));
}

int contact(int handle, char* buf, size_t size) {
    char text[30] = {};
    if (db_GetSysContact(handle, text, sizeof text) != 0) return -1;
    return putOut(buf, size, std::string(text, strnlen(text, sizeof text)));
}

int location(int handle, char* buf, size_t size) {
    char text[30] = {};
    if (db_GetSysLocation(handle, text, sizeof text) != 0) return -1;
    return putOut(buf, size, std::string(text, strnlen(text, sizeof text)));
}

}  // namespace

// Reloads the shared http_sysinfo first, then builds one line for each community that has a name.
// An access of 6 prints "rw", 4 prints "r-" and 2 prints "-w".
int http_GetCommunityStringWrapper(int handle, char* buf, size_t size) {
    if (db_GetCommunityStrings(handle, &http_sysinfo) != 0) return -1;
    std::string text;
    for (const Community& c : http_sysinfo.community) {
        if (!c.name[0]) continue;
        // The field is read through be32 before its bits are tested; testing the raw field would
        // pick the wrong bits on a little-endian host.
        const uint32_t access = be32(c.access);
        text += masked(c) + " " + ((access & 4) ? "r" : "-") + ((access & 2) ? "w" : "-") + " \n";
    }
    return putOut(buf, size, text);
}

int http_GetTrapCommunityStringWrapper(int handle, char* buf, size_t size) {
    if (db_GetCommunityStrings(handle, &http_sysinfo) != 0) return -1;
    // With no trap community the buffer stays untouched and the result is still 0.
    // http_internalValue hands in a zeroed buffer, so its caller sees an empty text.
    if (http_sysinfo.trapCommunity.name[0])
        return putOut(buf, size, masked(http_sysinfo.trapCommunity) + "\n");
    return 0;
}

int http_GetTrapAddressWrapper(int handle, char* buf, size_t size) {
    if (db_GetTrapAddress(handle, &http_sysinfo) != 0) return -1;
    std::string text;
    for (const auto& a : http_sysinfo.trapAddress)
        text += std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
                "." + std::to_string(a[3]) + " \n";
    return putOut(buf, size, text);
}

int http_getSysDate(int handle, char* buf, size_t size) {
    rtc_time tm{};
    if (rtcRdClock(handle, &tm) < 0) return -1;
    char text[64];
    // rtc_time counts months from 0 and years from 1900, so tm_mon 0 and tm_year 124 print as
    // month 01 and year 2024.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return putOut(buf, size, text);
}

int http_getSysDownloadStatus(int handle, char* buf, size_t size) {
    (void)handle;
    std::ifstream in(plat::rootPath(kDownloadFlagPath));
    // A flag file that can't be opened is the normal idle state, not a failure, so the result is
    // 0.
    if (!in) return putOut(buf, size, "No download");
    std::string line;
    // getline also fails on an empty file, which gives -1. A last line without a newline still
    // counts as read.
    if (!std::getline(in, line) && line.empty()) return -1;
    // getline drops the newline. Reaching the end of the file means there was none, so it is put
    // back only when the line really had one.
    if (!in.eof()) line += '\n';
    // 99 characters and the terminator fill the 100 bytes this getter has in the table below.
    return putOut(buf, size, line.substr(0, 99));
}

namespace {

struct InternalRow {
    const char* label;
    int (*get)(int handle, char* buf, size_t size);
    size_t size;
};

// Sizes hold the whole text of each getter.
constexpr InternalRow internalNameToFunct[] = {
    {"Hostname", hostname, 20},
    {"Community", http_GetCommunityStringWrapper, 64},
    {"TrapAddr", http_GetTrapAddressWrapper, 40},
    {"sysContact", contact, 30},
    {"sysLocation", location, 30},
    {"Date", http_getSysDate, 40},
    {"Download", http_getSysDownloadStatus, 100},
    {"TrapCommunity", http_GetTrapCommunityStringWrapper, 16},
};

}  // namespace

// The return value only tells whether the label is in the table, compared without regard to case;
// the getter's own success is in result. For an unknown label neither text nor result is touched,
// so callers may keep their earlier values.
bool http_internalValue(const char* label, size_t size, std::string* text, int* result) {
    for (const InternalRow& r : internalNameToFunct) {
        if (strcasecmp(r.label, label) != 0) continue;
        // A size of 0 asks for the row's own room. The status page uses both ways: 0 for its first
        // row and kValueMax for its second.
        const size_t room = size ? size : r.size;
        // The zero fill makes the text empty when a getter fails or returns without writing.
        std::string buf(room, '\0');
        *result = r.get(dev_fd, buf.data(), buf.size());
        *text = std::string(buf.c_str());
        return true;
    }
    return false;
}
