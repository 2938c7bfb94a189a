// The login: who the process's user is, the rights of that name in the
// user table, and the whoami command.
//
// The password database is the system's /etc/passwd; under a simulated
// root it is the root's own etc/passwd, the file that the account
// programs of the root act on.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clnt/clntcore.h"
#include "platform/console.h"
#include "platform/root.h"

SysInfo clnt_sysinfo;

namespace {

constexpr const char* kPasswdPath = "/etc/passwd";

// Walks the root's password file; stops when visit returns true.
template <typename Visit>
bool walkRootPasswd(Visit visit) {
    std::FILE* f = std::fopen(plat::rootPath(kPasswdPath).c_str(), "re");
    if (!f) return false;
    bool found = false;
    for (struct passwd* pw; !found && (pw = fgetpwent(f));) found = visit(*pw);
    std::fclose(f);
    return found;
}

}  // namespace

// The console by its device number: a path named console in a namespace
// of the session's own is no console.
int isConsole() {
    return isatty(STDIN_FILENO) && plat::onConsole(STDIN_FILENO) ? 1 : 0;
}

int getUserLogin(const SysInfo* info, UserEntry* login) {
    if (!info || !login || !login->name[0]) return -1;
    for (const UserEntry& row : info->user) {
        if (strncmp(row.name, login->name, sizeof row.name) != 0) continue;
        std::memcpy(login->permission, row.permission, sizeof login->permission);
        return (int)be32(row.permission);
    }
    return -1;
}

int processLoginName(char* out, size_t size) {
    const uid_t uid = getuid();
    std::string name;
    if (plat::simulated()) {
        walkRootPasswd([&](const struct passwd& pw) {
            if (pw.pw_uid != uid) return false;
            name = pw.pw_name;
            return true;
        });
    } else {
        std::vector<char> buf(4096);
        struct passwd pw, *found = nullptr;
        if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) name = pw.pw_name;
    }
    if (name.empty()) {
        if (errno == 0) errno = ENOENT;
        return -1;
    }
    std::snprintf(out, size, "%s", name.c_str());
    return 0;
}

bool accountExists(const char* name) {
    if (!name || !*name) return false;
    if (plat::simulated())
        return walkRootPasswd(
            [&](const struct passwd& pw) { return std::strcmp(pw.pw_name, name) == 0; });
    std::vector<char> buf(4096);
    struct passwd pw, *found = nullptr;
    return getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == 0 && found;
}

void doWhoami(char* line) {
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line ? line : "");
    copy[std::strcspn(copy, "\n")] = '\0';
    char* save = nullptr;
    strtok_r(copy, " ", &save);
    if (strtok_r(nullptr, " ", &save)) return;
    char name[64];
    errno = 0;
    if (processLoginName(name, sizeof name) == 0)
        std::printf("%s\n", name);
    else
        std::printf("Unknown user, errno %d\n", errno);
}
