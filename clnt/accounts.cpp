// The UserPassword command: lists, adds and deletes operator accounts,
// changes passwords and resets the accounts to the factory state. Each
// account is a row of the user table and an account of the operating
// system; the latter is changed through the privileged command service,
// and a row reaches the EEPROM only once the service reported success.
// The command's first checks use the table as read when it starts; the
// passwords are typed without any lock; then, under the accounts' lock
// (device/usertable_lock.h), the table is read again, the checks are made
// once more, and the row is chosen and written, so that a change another
// session made meanwhile is neither lost nor overwritten.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "clnt/clntcore.h"
#include "device/usertable_lock.h"
#include "msg/fixed_accounts.h"
#include "msg/replies.h"
#include "msg/suproc.h"

namespace {

// The administrator, the last of the accounts the system keeps.
constexpr const char* kAdminName = kFixedAccountNames[2];

constexpr size_t kLineMax = 99;
constexpr const char* kMissingName = "missing username";

// The work of one command: its buffers, the caller's right, the lock and
// the outcome.
struct Work {
    char msg[kSuBufSize] = {};
    char cmd[kSuBufSize] = {};
    char password[kPasswordMax + 1] = {};
    char login[kLoginNameMax + 1] = {};
    bool admin = false;   // the caller's administration right
    int row = -1;         // the row to store at the end, -1 for none
    bool backup = false;  // the password database changed without a row to store
    device::UserTableLock lock;

    ~Work() {
        explicit_bzero(cmd, sizeof cmd);
        explicit_bzero(password, sizeof password);
    }

    // The caller's login and right in the table as read last; false (the
    // message said) when the login has no row.
    bool readRight();
    // Takes the accounts' lock, reads the table again under it and checks
    // the caller's right once more (the administration right when
    // needAdmin); false (the message said) when the change must stop.
    bool lockTable(bool needAdmin);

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

bool Work::readRight() {
    if (processLoginName(login, sizeof login) != 0) {
        say("%s", "User not found");
        return false;
    }
    UserEntry me = {};
    std::memcpy(me.name, login, sizeof login);
    int perm = getUserLogin(&clnt_sysinfo, &me);
    if (perm < 0) {
        say("%s", "User not found");
        return false;
    }
    admin = (perm & (int)kPermAdmin) != 0 || isConsole();
    return true;
}

bool Work::lockTable(bool needAdmin) {
    if (!lock.take()) {
        say("%s", "Failed to lock the user table");
        return false;
    }
    if (read_Username_EEPROM(msg, sizeof msg) != 0 || !readRight()) return false;
    if (needAdmin && !admin) {
        say("%s", "Permission denied");
        return false;
    }
    return true;
}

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

// A free row for one more account in the table as read last.
bool roomFor(Work& w, const char* name) {
    char listing[kSuBufSize];
    int used = get_number_used_entries(users(), kRowSize, kSysUsers, listing, sizeof listing);
    if (used >= 0 && used + kFixedUserRows <= kSysUsers) return true;
    w.say("No space for %s", name);
    return false;
}

// Whether name may be added to the table as read last: neither a name of
// the table nor an account the system has already (adding it again would
// take over that account). *stray tells whether it is a stray craft
// account, which is replaced: deleted first, with its password and web
// login.
bool newName(Work& w, const char* name, bool* stray) {
    *stray = strayAccount(name);
    if (locate_an_entry(users(), kRowSize, kSysUsers, name) < 0 && (*stray || !accountExists(name)))
        return true;
    w.say("%s already found", name);
    return false;
}

void addUser(Work& w, const char* name, const char* perm) {
    if (!name || !*name) return w.say("%s", kMissingName);
    if (!roomFor(w, name)) return;
    if (std::strlen(name) > (size_t)kLoginNameMax)
        return w.say("%s exceeds maximum allowed %d characters.", name, kLoginNameMax);
    if (!isStringValid(name, kLoginNameMax + 1)) return w.say("%s", kAnsInvalidInputLower);
    bool stray = false;
    if (!newName(w, name, &stray)) return;
    if (promptForPassword(w.password, w.msg, sizeof w.msg) != 0) return;
    // Another session may have taken the name or the last row meanwhile.
    if (!w.lockTable(true) || !roomFor(w, name) || !newName(w, name, &stray)) return;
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
    if (changePassword(w, name, w.password) != 0) {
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
    if (!w.lockTable(true)) return;
    if (strayAccount(name)) {
        w.backup = deleteAccount(w, name) == 0;
        return;
    }
    int row = del_an_entry(users(), kRowSize, kSysUsers, name, w.msg, sizeof w.msg);
    if (row < 0) return;
    if (deleteAccount(w, name) != 0) return;
    w.row = row;
}

void setPassword(Work& w, const char* name) {
    if (!name || !*name) return w.say("%s", kMissingName);
    const bool own = std::strcmp(name, w.login) == 0;
    if (!w.admin && !own) return w.say("%s", "Permission denied");
    if (locate_an_entry(users(), kRowSize, kSysUsers, name) < 0) return w.say("%s not found", name);
    if (promptForPassword(w.password, w.msg, sizeof w.msg) != 0) return;
    // The account may have been deleted, or its row moved, meanwhile.
    if (!w.lockTable(!own)) return;
    int row = locate_an_entry(users(), kRowSize, kSysUsers, name);
    if (row < 0) return w.say("%s not found", name);
    if (changePassword(w, name, w.password) != 0) return;
    w.row = row;
}

// Clears every row after the fixed ones, row by row, deletes the stray
// craft accounts, then sets the administrator's password. Each of the two
// steps under the lock; the password is typed between them. False when it
// stopped on a failure.
bool factoryReset(Work& w) {
    if (!w.lockTable(true)) return false;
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
    w.lock.release();
    if (promptForPassword(w.password, w.msg, sizeof w.msg) != 0) return false;
    return w.lockTable(true) && changePassword(w, nullptr, w.password) == 0;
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

// The operation of the words; true when it reached the store step (under
// the lock, which the work keeps until it is done).
bool runOperation(Work& w, const char* op, const char* name, const char* perm) {
    if (!w.readRight()) return false;
    const bool admin = w.admin;
    if (same(op, "add") && admin) {
        addUser(w, name, perm);
    } else if (same(op, "del") && admin) {
        delUser(w, name);
    } else if (same(op, "password")) {
        setPassword(w, name);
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
