// "Every process it may signal", as the process monitor ends them: on the
// board kill(-1, SIGKILL). Under a root the host is not the chassis, so
// only verified members of the chassis are signalled:
//
//   - alive, carrying ZELV_ROOT=<this root> in their environment, and
//   - the launcher's descendants or a login session of the chassis (or a
//     session's descendants);
//   - never the caller, PID 1, the launcher or boardsim.
//
// The launcher, boardsim and each session write an anchor file in the root:
// "<pid> <start time>" (field 22 of /proc/<pid>/stat), so a pid reused by
// another process is never taken for them. Each member is checked again
// just before it is signalled, through a pidfd that holds its pid. When the
// processes cannot be listed, nothing is signalled and the call fails
// loudly.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Anchor files, board paths inside the root.
inline constexpr const char* kLauncherAnchor = "/sim/launcher.pid";
inline constexpr const char* kBoardsimAnchor = "/sim/boardsim.pid";
inline constexpr const char* kSessionAnchors = "/sim/sessions";  // one file per session

struct ProcEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    pid_t session = 0;       // its session id
    bool ended = false;      // a zombie: over, not yet reaped
    uint64_t start = 0;      // clock ticks after boot
    bool underRoot = false;  // ZELV_ROOT=<root> in its environment
};

// Where the members are looked for.
struct MemberQuery {
    std::string procDir = "/proc";  // the process table (a fake in unit tests)
    std::string root;               // host path of the chassis root
    pid_t self = 0;                 // the caller, never signalled
};

// One process of the table; false when it is gone or cannot be read.
bool readProcEntry(const MemberQuery& q, pid_t pid, ProcEntry& e);

// The whole table by pid, as far as it can be read; nothing (errno set)
// when the processes cannot be listed.
using ProcTable = std::map<pid_t, ProcEntry>;
std::optional<ProcTable> readProcTable(const MemberQuery& q);
// The living process that an anchor file names (same pid, same start
// time); nothing when the file cannot be read or its process is over.
std::optional<ProcEntry> anchoredProcess(const ProcTable& table, const std::string& anchorPath);
// The same, that one process read alone from the process table procDir.
std::optional<ProcEntry> anchoredProcess(const std::string& procDir, const std::string& anchorPath);

// Writes the calling process's anchor ("<pid> <start>") at a host path,
// whole; false with errno on failure.
bool writeAnchor(const std::string& hostPath);

// The verified members; nothing (why set) when the table or the
// launcher's anchor cannot be read.
std::optional<std::vector<ProcEntry>> chassisMembers(const MemberQuery& q, std::string& why);

// Sends SIGKILL to one listed member; true when it was signalled.
using MemberSignal = bool (*)(const MemberQuery& q, const ProcEntry& e);
// The real sender: a pidfd on the pid, the entry read again (same start
// time, still under the root), then the signal through the pidfd.
bool signalMember(const MemberQuery& q, const ProcEntry& e);

// Lists and signals the members until none is left (a member may fork
// while the others end); the count signalled, or -1 (logged, nothing
// signalled in that round) when they cannot be listed.
int killChassisMembers(const MemberQuery& q, MemberSignal send);

// The kill of every process the caller may signal: on the board
// kill(-1, SIGKILL); under a root killChassisMembers on the host's /proc.
// 0, or -1 with errno.
int killAllProcesses();

}  // namespace plat
