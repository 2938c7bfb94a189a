// The user of a post: its name must be an account of the user table, whose
// row gives the permission bits.
#include <cstring>
#include <mutex>

#include "httpd.h"

int http_reloadUsers(SysInfo* info, SysInfo* fresh) {
    static std::mutex rowsMutex;  // the request loop and the slot monitor both re-read
    // The rows are read afresh into an empty copy: a row the database no
    // longer holds as valid (a removed account) must not stay behind.
    std::memset(fresh->user, 0, sizeof fresh->user);
    if (db_GetUsername(dev_fd, fresh) != 0) return -1;
    std::lock_guard<std::mutex> g(rowsMutex);
    std::memcpy(info->user, fresh->user, sizeof info->user);
    return 0;
}

int http_checkUser(SysInfo* info, const char* name, UserEntry* user) {
    if (!info || !name || !user) return -1;
    size_t len = std::strlen(name);
    if (len == 0 || len > size_t(kUserNameMax)) return -1;
    SysInfo fresh;
    if (http_reloadUsers(info, &fresh) != 0) return -1;
    std::memset(user, 0, sizeof *user);
    std::memcpy(user->name, name, len);
    return getUserLogin(&fresh, user) < 0 ? -1 : 0;
}
