// The members of a simulated chassis and their kill.
#include "platform/chassis_members.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "board.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"

namespace plat {

namespace {

// Bounds the walk should the parent links of a table form a loop: its entries are read one after
// another, not at one instant.
constexpr int kMaxDepth = 4096;  // longest parent chain walked
constexpr int kMaxRounds = 20;   // listings of one kill

std::string slurp(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// State, parent, session and start time from a stat line: the fields after
// the last ')' (the command name may hold blanks and parentheses).
bool parseStat(const std::string& stat, ProcEntry& e) {
    // For "7 (a) b) S 1 7 7" the rest is " S 1 7 7", so the first word read is field 3.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    // Fields 3 (state) to 22 (start time).
    for (int n = 3; n <= 22; n++) {
        if (!(in >> field)) return false;
        if (n == 3) e.ended = field == "Z" || field == "X";
        if (n == 4) e.ppid = pid_t(std::strtol(field.c_str(), nullptr, 10));
        if (n == 6) e.session = pid_t(std::strtol(field.c_str(), nullptr, 10));
        if (n == 22) e.start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return true;
}

bool hasRoot(const std::string& environ, const std::string& root) {
    const std::string mark = "ZELV_ROOT=" + root;
    for (size_t at = 0; at < environ.size();) {
        size_t end = environ.find('\0', at);
        if (end == std::string::npos) end = environ.size();
        // The whole entry must match, so a root /tmp/a does not claim a process whose root is
        // /tmp/ab.
        if (environ.compare(at, end - at, mark) == 0) return true;
        at = end + 1;
    }
    return false;
}

struct Anchor {
    pid_t pid = 0;
    uint64_t start = 0;
};

// An anchor names a process by pid and start time, as a pid alone may be given to another process
// later. On failure a is left as it was.
bool readAnchor(const std::string& path, Anchor& a) {
    std::ifstream in(path);
    long pid = 0;
    unsigned long long start = 0;
    if (!(in >> pid >> start) || pid <= 0) return false;
    a = {pid_t(pid), start};
    return true;
}

// The pids of the table; false when it cannot be listed.
bool listPids(const std::string& procDir, std::vector<pid_t>& pids) {
    DIR* d = ::opendir(procDir.c_str());
    if (!d) return false;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only names that are numbers throughout are processes; "self" stops the conversion at its
        // first letter.
        if (*end == '\0' && pid > 0) pids.push_back(pid_t(pid));
    }
    bool ok = errno == 0;
    ::closedir(d);
    return ok && !pids.empty();
}

}  // namespace

// Fills e only on success. An unreadable environ does not fail the call: the entry is kept with
// underRoot false, so that parent chains can still be followed through it.
bool readProcEntry(const MemberQuery& q, pid_t pid, ProcEntry& e) {
    const std::string dir = q.procDir + "/" + std::to_string(pid);
    bool ok = false;
    std::string stat = slurp(dir + "/stat", ok);
    if (!ok) return false;
    ProcEntry r;
    r.pid = pid;
    if (!parseStat(stat, r)) return false;
    std::string environ = slurp(dir + "/environ", ok);
    r.underRoot = ok && hasRoot(environ, q.root);
    e = r;
    return true;
}

bool writeAnchor(const std::string& hostPath) {
    MemberQuery q;
    ProcEntry self;
    if (!readProcEntry(q, ::getpid(), self)) return false;
    std::string line = std::to_string(self.pid) + " " + std::to_string(self.start) + "\n";
    return writeFileAtomic(hostPath, line, 0644);
}

std::optional<ProcTable> readProcTable(const MemberQuery& q) {
    std::vector<pid_t> pids;
    if (!listPids(q.procDir, pids)) {
        // A listing that ended without an error but held no pid sets no errno; callers print it,
        // so it gets one here.
        if (errno == 0) errno = ENOENT;
        return std::nullopt;
    }
    ProcTable table;
    for (pid_t pid : pids) {
        ProcEntry e;
        if (readProcEntry(q, pid, e)) table[pid] = e;  // gone meanwhile: not listed
    }
    return table;
}

std::optional<ProcEntry> anchoredProcess(const ProcTable& table, const std::string& anchorPath) {
    Anchor a;
    if (!readAnchor(anchorPath, a)) return std::nullopt;
    auto it = table.find(a.pid);
    // The same pid with another start time is a later process, so the anchor is stale and counts
    // as no process.
    if (it == table.end() || it->second.start != a.start) return std::nullopt;
    return it->second;
}

// Reads the one process named by the anchor instead of a whole table. The query's root keeps its
// default, so underRoot in the result does not speak for the caller's root.
std::optional<ProcEntry> anchoredProcess(const std::string& procDir,
                                         const std::string& anchorPath) {
    Anchor a;
    MemberQuery q;
    q.procDir = procDir;
    ProcEntry e;
    if (!readAnchor(anchorPath, a) || !readProcEntry(q, a.pid, e) || e.start != a.start)
        return std::nullopt;
    return e;
}

// Lists the processes that carry the root in their environment and also descend from the launcher
// or a session, or lead a session. All anchors are checked against one table. An empty vector
// means there are no members; nullopt means they could not be determined, with the reason in why.
std::optional<std::vector<ProcEntry>> chassisMembers(const MemberQuery& q, std::string& why) {
    const std::optional<ProcTable> listed = readProcTable(q);
    if (!listed) {
        why = "cannot list the processes in " + q.procDir + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const ProcTable& table = *listed;
    const std::optional<ProcEntry> launcher = anchoredProcess(table, q.root + kLauncherAnchor);
    if (!launcher) {
        why = "no launcher runs under " + q.root + " (" + kLauncherAnchor + ")";
        return std::nullopt;
    }
    const std::optional<ProcEntry> boardsim = anchoredProcess(table, q.root + kBoardsimAnchor);
    std::vector<pid_t> sessions;
    DIR* d = ::opendir((q.root + kSessionAnchors).c_str());
    // A missing session directory is no error: membership then rests on descent from the launcher
    // alone.
    if (d) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (auto s = anchoredProcess(table, q.root + kSessionAnchors + "/" + e->d_name))
                sessions.push_back(s->pid);
        }
        ::closedir(d);
    }
    auto isSession = [&](pid_t pid) {
        return std::find(sessions.begin(), sessions.end(), pid) != sessions.end();
    };

    std::vector<ProcEntry> members;
    for (const auto& [pid, e] : table) {
        // The caller, init and the launcher are left out even when they carry the root, and so is
        // boardsim below, if it runs.
        if (!e.underRoot || pid == q.self || pid == 1 || pid == launcher->pid) continue;
        if (boardsim && pid == boardsim->pid) continue;
        // Up the parent chain to the launcher or a session.
        bool member = isSession(pid);
        pid_t up = e.ppid;
        // With launcher 100, shell 120 (parent 100) and tool 130 (parent 120), the walk for 130
        // looks at 120, then at 100, and finds a member. A process whose parent is now 1 climbs to
        // init and ends at 0, so it counts only if it leads a session itself.
        for (int depth = 0; !member && up > 0 && depth < kMaxDepth; depth++) {
            if (up == launcher->pid || isSession(up)) member = true;
            auto it = table.find(up);
            if (it == table.end()) break;
            up = it->second.ppid;
        }
        if (member) members.push_back(e);
    }
    return members;
}

namespace {

// The C library's pidfd header lacks C linkage for C++: the calls
// themselves.
int pidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSignal(int pidfd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

bool signalMember(const MemberQuery& q, const ProcEntry& e) {
    Fd pidfd(pidfdOpen(e.pid));
    if (!pidfd) return false;  // gone
    // The pidfd holds the pid: what is read now is the process signalled.
    ProcEntry now;
    // If the pid changed hands between the listing and the opening of the pidfd, the start time
    // differs and nothing is signalled.
    if (!readProcEntry(q, e.pid, now) || now.start != e.start || !now.underRoot) return false;
    return pidfdSignal(pidfd.get(), SIGKILL) == 0;
}

// Lists and signals in rounds, as members may start new processes meanwhile, until a listing shows
// none that is not yet signalled or the rounds run out. Two signalled in the first round and one
// more in the second return 3 after an empty third. Returns -1 only when the first listing fails;
// a later failure returns the count so far.
int killChassisMembers(const MemberQuery& q, MemberSignal send) {
    std::vector<std::pair<pid_t, uint64_t>> done;  // signalled already
    for (int round = 0; round < kMaxRounds; round++) {
        std::string why;
        auto members = chassisMembers(q, why);
        if (!members) {
            logMsg(LOG_ERR, "kill of the chassis: %s; nothing signalled", why.c_str());
            errno = ESRCH;
            return round == 0 ? -1 : int(done.size());
        }
        bool any = false;
        for (const ProcEntry& e : *members) {
            std::pair<pid_t, uint64_t> id{e.pid, e.start};
            // A signalled process may still be listed while it ends; pid and start time together
            // keep it from being counted twice.
            if (std::find(done.begin(), done.end(), id) != done.end()) continue;
            if (send(q, e)) done.push_back(id);
            // Set even when the send failed, so that the next round lists again and retries a
            // process that is still there.
            any = true;
        }
        if (!any) break;
    }
    return int(done.size());
}

// On the board the kill is the board's own; under a root it reaches only that chassis and spares
// the caller. Finding no members is still a success.
int killAllProcesses() {
    if (!simulated()) return board::killAll();
    MemberQuery q;
    q.root = rootDir();
    q.self = ::getpid();
    int n = killChassisMembers(q, signalMember);
    if (n < 0) return -1;
    logMsg(LOG_NOTICE, "kill of the chassis: %d processes under %s signalled", n, q.root.c_str());
    return 0;
}

}  // namespace plat
