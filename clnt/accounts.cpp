// The UserPassword command: lists, adds and deletes operator accounts,
// changes passwords and resets the accounts to the factory state. Each
// account is a row of the user table and an account of the operating
// system; the latter is changed through the privileged command service,
// and a row reaches the EEPROM only once the service reported success.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "clnt/clntcore.h"
#include "msg/fixed_accounts.h"
#include "msg/replies.h"
#include "msg/suproc.h"

namespace {

// The administrator, the last of the accounts the system keeps.
constexpr const char* kAdminName = kFixedAccountNames[2];

constexpr size_t kLineMax = 99;
constexpr const char* kMissingName = "missing username";

// The work of one command: its buffers and the outcome.
struct Work {
    char msg[kSuBufSize] = {};
    char cmd[kSuBufSize] = {};
    int row = -1;         // the row to store at the end, -1 for none
    bool backup = false;  // the password database changed without a row to store

    ~Work() { explicit_bzero(cmd, sizeof cmd); }

    int exchange() { return send_SuProc(cmd, msg, sizeof cmd, sizeof msg); }
    template <typename... A>
    void say(const char* fmt, A... a) {
        std::snprintf(msg, sizeof msg, fmt, a...);
    }
    // Puts the account line of one of the builders of msg/suproc.h in cmd.
    template <typename... P, typename... A>
    void command(int (*build)(char*, size_t, P...), A... a) {
        build(cmd, sizeof cmd, a...);
    }
};

UserEntry* users() {
    return clnt_sysinfo.user;
}
constexpr int kRowSize = sizeof(UserEntry);

bool same(const char* a, const char* b) {
    return a && strcasecmp(a, b) == 0;
}

// A name of no row of the user table, nor of the system's own accounts.
bool rowless(const char* name) {
    return locate_an_entry(users(), kRowSize, kSysUsers, name) < 0 && !fixedAccountName(name);
}

// A craft account of the password database without a row of the user
// table: half an account (the table was reset, or an exchange failed half
// way). It may be deleted, or added again in place of the old one.
bool strayAccount(const char* name) {
    if (!rowless(name)) return false;
    for (const PwdbEntry& e : pwdbCraftAccounts())
        if (e.name == name) return true;
    return false;
}

// Sends the deletion of the system account of name; 0 when it was done.
int deleteAccount(Work& w, const char* name) {
    w.command(suprocDelUserLine, name);
    return w.exchange();
}

// Sends the password change of name (or of the administrator when name
// is null); the password buffer is cleared.
int changePassword(Work& w, const char* name, char* password) {
    w.command(suprocPasswordLine, name ? name : kAdminName, password);
    explicit_bzero(password, kPasswordMax + 1);
    return w.exchange();
}

void addUser(Work& w, const char* name, const char* perm, int used) {
    char password[kPasswordMax + 1] = {};
    if (!name || !*name) return w.say("%s", kMissingName);
    if (used + kFixedUserRows > kSysUsers) return w.say("No space for %s", name);
    if (std::strlen(name) > (size_t)kLoginNameMax)
        return w.say("%s exceeds maximum allowed %d characters.", name, kLoginNameMax);
    if (!isStringValid(name, kLoginNameMax + 1)) return w.say("%s", kAnsInvalidInputLower);
    // A name of the table, or an account the system has already: adding
    // it again would take over that account. A stray craft account is
    // replaced: deleted first, with its password and web login.
    const bool stray = strayAccount(name);
    if (locate_an_entry(users(), kRowSize, kSysUsers, name) >= 0 || (!stray && accountExists(name)))
        return w.say("%s already found", name);
    if (promptForPassword(password, w.msg, sizeof w.msg) != 0) return;
    int row = add_an_entry(users(), kRowSize, kSysUsers, name, perm, w.msg, sizeof w.msg);
    if (row < 0) return;
    if (stray && deleteAccount(w, name) != 0) {
        std::memset(&users()[row], 0, sizeof(UserEntry));
        return;
    }

    w.command(suprocAddUserLine, name);
    if (w.exchange() != 0) {
        // Nothing was made: drop the row, and leave the system's accounts
        // alone (the name may belong to an account made elsewhere).
        w.command(suprocAddUserLine, name);
        w.say("%.450s failed, errno %d", w.cmd, 0);
        std::memset(&users()[row], 0, sizeof(UserEntry));
        return;
    }
    if (changePassword(w, name, password) != 0) {
        // The account made just now has no password: take it away again.
        std::memset(&users()[row], 0, sizeof(UserEntry));
        char reason[kSuBufSize];
        std::snprintf(reason, sizeof reason, "%s", w.msg);
        deleteAccount(w, name);
        w.say("%s", reason);
        return;
    }
    w.row = row;
}

void delUser(Work& w, const char* name) {
    if (!name || !*name) return w.say("%s", kMissingName);
    if (strayAccount(name)) {
        w.backup = deleteAccount(w, name) == 0;
        return;
    }
    int row = del_an_entry(users(), kRowSize, kSysUsers, name, w.msg, sizeof w.msg);
    if (row < 0) return;
    if (deleteAccount(w, name) != 0) return;
    w.row = row;
}

void setPassword(Work& w, const char* name, const char* login, bool admin) {
    char password[kPasswordMax + 1] = {};
    if (!name || !*name) return w.say("%s", kMissingName);
    if (!admin && std::strcmp(name, login) != 0) return w.say("%s", "Permission denied");
    int row = locate_an_entry(users(), kRowSize, kSysUsers, name);
    if (row < 0) return w.say("%s not found", name);
    if (promptForPassword(password, w.msg, sizeof w.msg) != 0) return;
    if (changePassword(w, name, password) != 0) return;
    w.row = row;
}

// Clears every row after the fixed ones, row by row, deletes the stray
// craft accounts, then sets the administrator's password. False when it
// stopped on a failure.
bool factoryReset(Work& w) {
    for (int i = kFixedUserRows; i < kSysUsers; i++) {
        UserEntry& row = users()[i];
        if (!row.name[0]) continue;
        char name[sizeof row.name + 1] = {};
        std::memcpy(name, row.name, sizeof row.name);
        if (del_an_entry(users(), kRowSize, kSysUsers, name, w.msg, sizeof w.msg) < 0) return false;
        EepromReq req = userRowRequest(i);
        if (write_UserPassword_EEPROM(&row, &req, w.msg, sizeof w.msg) != 0) return false;
        if (deleteAccount(w, name) != 0) return false;
    }
    for (const PwdbEntry& e : pwdbCraftAccounts())
        if (rowless(e.name.c_str()) && deleteAccount(w, e.name.c_str()) != 0) return false;
    char password[kPasswordMax + 1] = {};
    if (promptForPassword(password, w.msg, sizeof w.msg) != 0) return false;
    return changePassword(w, nullptr, password) == 0;
}

// Stores the changed row and refreshes the password backup (the service
// writes its checksum after the copy).
void storeAndBackUp(Work& w, int row) {
    if (row >= 0) {
        EepromReq req = userRowRequest(row);
        if (write_UserPassword_EEPROM(&users()[row], &req, w.msg, sizeof w.msg) != 0) return;
    }
    w.command(suprocBackupLine, kSuprocBackupPath);
    char ignored[kSuBufSize];
    if (send_SuProc(w.cmd, ignored, sizeof w.cmd, sizeof ignored) != 0)
        w.say("%s", "Password validation failed");
}

// The operation of the words; true when it reached the store step.
bool runOperation(Work& w, const char* op, const char* name, const char* perm) {
    char login[kLoginNameMax + 1] = {};
    if (processLoginName(login, sizeof login) != 0) {
        w.say("%s", "User not found");
        return false;
    }
    UserEntry me = {};
    std::memcpy(me.name, login, sizeof login);
    int myPerm = getUserLogin(&clnt_sysinfo, &me);
    if (myPerm < 0) {
        w.say("%s", "User not found");
        return false;
    }
    const bool admin = (myPerm & (int)kPermAdmin) != 0 || isConsole();
    if (same(op, "add") && admin) {
        char listing[kSuBufSize];
        int used = get_number_used_entries(users(), kRowSize, kSysUsers, listing, sizeof listing);
        addUser(w, name, perm, used);
    } else if (same(op, "del") && admin) {
        delUser(w, name);
    } else if (same(op, "password")) {
        setPassword(w, name, login, admin);
    } else if (same(op, "FactoryReset") && admin) {
        return factoryReset(w);  // its rows are stored already
    } else {
        w.say("%s", kAnsInvalidInputLower);
        return false;
    }
    return w.row >= 0 || w.backup;
}

}  // namespace

void doUserPassword(char* line) {
    std::unique_ptr<Work> w(new (std::nothrow) Work);
    if (!w) {
        std::puts("Failed to allocate memory");
        return;
    }
    char copy[kLineMax + 1];
    std::snprintf(copy, sizeof copy, "%s", line ? line : "");
    copy[std::strcspn(copy, "\n")] = '\0';
    char* save = nullptr;
    strtok_r(copy, " ", &save);
    const char* op = strtok_r(nullptr, " ", &save);
    const char* name = op ? strtok_r(nullptr, " ", &save) : nullptr;
    const char* perm = name ? strtok_r(nullptr, " ", &save) : nullptr;

    if (read_Username_EEPROM(w->msg, sizeof w->msg) == 0) {
        int used = get_number_used_entries(users(), kRowSize, kSysUsers, w->msg, sizeof w->msg);
        if (used < 0) {
            w->say("%s", "Failed to list users");
        } else if (op) {
            w->msg[0] = '\0';
            if (runOperation(*w, op, name, perm)) storeAndBackUp(*w, w->row);
        }
    }
    if (!w->msg[0]) {
        std::puts(kAnsSuccessful);
    } else {
        std::fputs(w->msg, stdout);
        if (w->msg[std::strlen(w->msg) - 1] != '\n') std::putchar('\n');
    }
    std::fflush(stdout);
}
