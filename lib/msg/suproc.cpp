// The privileged command service: the table of permitted account lines,
// the checks of what they carry, the rights of the peers.
#include "msg/suproc.h"

#include <string.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "msg/cmdrun.h"
#include "msg/fixed_accounts.h"
#include "platform/bounded_log.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/tcp_peer.h"

namespace {

constexpr const char* kCraftShell = "/bin/Zelv/clnt";
constexpr size_t kMaxNameLen = 20;
constexpr size_t kMaxReply = 255;

SuprocAccounts gAccounts{};

// A user name of the user table's rule that no program can take for an
// option or a field separator.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLen || name[0] == '-') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && !std::strchr("*-_.,@", c)) return false;
    return true;
}

// An account that the craft line interface made (its login shell), and not
// the superuser under another name.
bool craftAccount(const std::string& name) {
    auto e = pwdbFind(name.c_str());
    return e && e->uid != 0 && e->shell == kCraftShell;
}

bool nameAllowed(SuprocOp op, const std::string& name) {
    if (!validName(name) || name == kSuperuserName) return false;
    switch (op) {
        case SuprocOp::AddUser:
            if (!gAccounts.inUserTable || gAccounts.inUserTable(name.c_str())) return false;
            return !pwdbFind(name.c_str());
        case SuprocOp::DelUser:
            return !fixedAccountName(name) && craftAccount(name);
        case SuprocOp::SetPassword:
            return craftAccount(name);
        case SuprocOp::Backup:
            return false;
    }
    return false;
}

// The program of a line head: its first word.
std::string headProgram(const char* head) {
    return std::string(head, std::strcspn(head, " "));
}

// What runs for a password: chpasswd alone, the tail without its pipe.
std::string chpasswdCommand() {
    std::string tail(kSuprocPasswordTail);
    return tail.substr(tail.find('|') + 1);
}

std::string firstWord(const char* line) {
    while (*line == ' ') line++;
    size_t n = std::strcspn(line, " ");
    return std::string(line, std::min(n, kMaxReply - std::strlen(" succeeded")));
}

bool knownProgram(const std::string& path) {
    for (const char* head :
         {kSuprocAddUserHead, kSuprocDelUserHead, kSuprocPasswordHead, kSuprocBackupHead})
        if (path == headProgram(head)) return true;
    return false;
}

int run(const SuprocPlan& plan) {
    switch (plan.op) {
        case SuprocOp::SetPassword:
            return exec_sh_input(plan.command.c_str(), int(kSuprocBufSize), plan.input);
        case SuprocOp::Backup:
            return gAccounts.backupPasswd ? gAccounts.backupPasswd() : -1;
        default:
            return exec_sh_command(plan.command.c_str(), int(kSuprocBufSize), 1);
    }
}

}  // namespace

void suproc_set_accounts(const SuprocAccounts& accounts) {
    gAccounts = accounts;
}

namespace {

// The first account of the password database that match accepts.
template <typename Match>
std::optional<PwdbEntry> pwdbFirst(Match match) {
    std::ifstream in(plat::rootPath("/etc/passwd"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, ':');) f.push_back(x);
        if (f.size() < 7) continue;
        char* end = nullptr;
        long uid = std::strtol(f[2].c_str(), &end, 10);
        if (f[2].empty() || *end) uid = -1;
        PwdbEntry e{f[0], uid, f[6]};
        if (match(e)) return e;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PwdbEntry> pwdbFind(const char* name) {
    if (!name || !*name) return std::nullopt;
    return pwdbFirst([name](const PwdbEntry& e) { return e.name == name; });
}

std::optional<PwdbEntry> pwdbFindUid(long uid) {
    if (uid < 0) return std::nullopt;
    return pwdbFirst([uid](const PwdbEntry& e) { return e.uid == uid; });
}

std::vector<PwdbEntry> pwdbCraftAccounts() {
    std::vector<PwdbEntry> out;
    pwdbFirst([&out](const PwdbEntry& e) {
        if (e.uid != 0 && e.shell == kCraftShell) out.push_back(e);
        return false;
    });
    return out;
}

bool suprocPeerAllowed(long uid) {
    if (uid == 0) return true;
    auto e = pwdbFindUid(uid);
    return e && e->shell == kCraftShell;
}

SuprocPeer suprocPeerOf(long uid, unsigned long inode) {
    if (uid == 0) return SuprocPeer{};
    SuprocPeer peer{SuprocRight::None, ""};
    auto e = pwdbFindUid(uid);
    if (!e || e->shell != kCraftShell) return peer;
    peer.account = e->name;
    // The craft interface serves no login without a row of the user table;
    // its rights are those of the row, and a session on the console has
    // the administration right whatever the row says.
    int right = gAccounts.adminRight ? gAccounts.adminRight(e->name.c_str()) : -1;
    if (right < 0) return peer;
    bool admin = right > 0 || socketOnConsole(inode);
    peer.right = admin ? SuprocRight::All : SuprocRight::Own;
    return peer;
}

namespace {

// Without the administration right an account has only its own password
// set and the password file backed up.
bool permitted(const SuprocPeer& peer, const SuprocLine& l) {
    switch (peer.right) {
        case SuprocRight::All:
            return true;
        case SuprocRight::Own:
            return l.op == SuprocOp::Backup ||
                   (l.op == SuprocOp::SetPassword && l.arg == peer.account);
        case SuprocRight::None:
            return false;
    }
    return false;
}

}  // namespace

std::optional<SuprocPlan> suprocCheck(const char* line, const SuprocPeer& peer) {
    auto l = suprocParseLine(line);
    if (!l) return std::nullopt;
    if (!permitted(peer, *l)) {
        explicit_bzero(l->password.data(), l->password.size());
        return std::nullopt;
    }
    std::optional<SuprocPlan> plan;
    switch (l->op) {
        case SuprocOp::SetPassword:
            if (suprocPasswordAcceptable(l->password) && nameAllowed(l->op, l->arg))
                plan = SuprocPlan{l->op, headProgram(kSuprocPasswordHead), chpasswdCommand(),
                                  l->arg + ":" + l->password + "\n"};
            explicit_bzero(l->password.data(), l->password.size());
            return plan;
        case SuprocOp::Backup:
            if (l->arg != kSuprocBackupPath) return std::nullopt;
            return SuprocPlan{l->op, headProgram(kSuprocBackupHead), line, ""};
        case SuprocOp::AddUser:
        case SuprocOp::DelUser:
            if (!nameAllowed(l->op, l->arg)) return std::nullopt;
            return SuprocPlan{
                l->op,
                headProgram(l->op == SuprocOp::AddUser ? kSuprocAddUserHead : kSuprocDelUserHead),
                line, ""};
    }
    return std::nullopt;
}

std::string suprocRun(const char* line, const SuprocPeer& peer) {
    if (!line || !*line) return "Empty command";
    std::string program = firstWord(line);
    auto plan = suprocCheck(line, peer);
    int status = plan ? run(*plan) : -1;
    if (plan) explicit_bzero(plan->input.data(), plan->input.size());
    // The log names the program only when it is one of the service's own:
    // any other first word is the caller's text and may hold a secret. An
    // account may send refused lines as fast as it likes: each account's
    // lines are bounded.
    if (!plan) {
        static plat::BoundedLogByKey refusals;
        const char* who = peer.account.empty() ? "root" : peer.account.c_str();
        refusals.log(peer.account.c_str(), LOG_WARNING,
                     "privileged command refused: %s (account %s)",
                     knownProgram(program) ? program.c_str() : "other program", who);
    }
    return program + (status == 0 ? " succeeded" : " failed");
}
