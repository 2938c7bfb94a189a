// The chassis' programs: started in boot order, each once its predecessor
// is ready, watched while they run, and stopped in reverse order.
//
// The launcher blocks the stop signals and SIGCHLD and takes them with
// sigtimedwait, which is also its poll interval while it waits for a
// program to be ready: a stop request is seen at once, no wait is blind.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control.h"
#include "launch.h"
#include "msg/resptable.h"
#include "platform/chassis_members.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "standins.h"

extern char** environ;

namespace launch {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLog = plat::kLogFile;
constexpr Ms kStopGrace = 3000ms;

struct Running {
    const Step* step;
    pid_t pid;
    bool ended = false;
    int status = 0;
    uintmax_t logStart = 0;  // size of the log when it was started
    // The ready checks' texts, "{target}" replaced.
    std::vector<std::string> readyTexts;
};

}  // namespace

struct Chassis {
    const Options& opt;
    std::vector<Step> steps;
    std::vector<Running> procs;
    bool stopRequested = false;
    std::deque<Clock::time_point> powerCycles;  // within the last minute
    uintmax_t logSeen = 0;                      // of the log, looked at for the watchdog's expiry
    std::string webAddress{};                   // the address of the web pages printed last
};

namespace {

constexpr const char* kBoard = "boardsim";  // the board stays through a power cycle

bool isBoard(const Running& r) {
    return std::strcmp(r.step->name, kBoard) == 0;
}

sigset_t watchedSignals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&s, sig);
    return s;
}

std::string slurp(const std::string& path, uintmax_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(std::streamoff(from));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uintmax_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uintmax_t(st.st_size) : 0;
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The programs and their pids, for the status command: rewritten whole at
// every start and end.
void writeStatus(const Chassis& c) {
    std::string text;
    for (const Running& r : c.procs)
        text += std::string(r.step->name) + " " + std::to_string(r.pid) + " " +
                (r.ended ? describe(r.status) : "running") + "\n";
    if (!plat::writeFileAtomic(inRoot(c.opt.root, kProgramsFile), text, 0644))
        std::printf("chassis: cannot write %s: %s\n", kProgramsFile, std::strerror(errno));
}

// Reaps every ended child; the chassis' own programs are marked, anything
// else (orphans handed to the chassis' first process) is only reaped.
void reapChildren(Chassis& c, bool report) {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        for (auto& r : c.procs) {
            if (r.pid != pid) continue;
            r.ended = true;
            r.status = status;
            if (report && r.step->ready[0].kind != Ready::Exited0)
                std::printf("chassis: %s ended (%s)\n", r.step->name, describe(status).c_str());
            if (report) {
                writeStatus(c);
                std::fflush(stdout);
            }
        }
    }
}

// Takes the signals that arrived within the pause; false on a stop request.
bool pause(Chassis& c, Ms pauseTime, bool report) {
    sigset_t set = watchedSignals();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(pauseTime).count();
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    for (;;) {
        int sig = ::sigtimedwait(&set, nullptr, &ts);
        if (sig < 0) break;  // time-out (or an interruption): the pause is over
        if (sig == SIGCHLD)
            reapChildren(c, report);
        else
            c.stopRequested = true;
        ts = {0, 0};  // take whatever else is pending, then go on
    }
    reapChildren(c, report);
    return !c.stopRequested;
}

bool hasPidLine(const std::string& root, pid_t pid, const char* name) {
    std::istringstream in(slurp(inRoot(root, kPidRegistryPath)));
    long p;
    std::string n;
    while (in >> p >> n)
        if (p == long(pid) && n == name) return true;
    return false;
}

bool isSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool cardsPolled(const Chassis& c) {
    for (const auto& card : c.opt.cards) {
        std::string answer;
        if (!boardsim::controlRequest(c.opt.root, "frames " + card.first, answer)) return false;
        size_t lines = 0;
        for (char ch : answer) lines += ch == '\n';
        if (answer.rfind("OK", 0) != 0 || lines < 2) return false;
    }
    return true;
}

bool ready(const Chassis& c, const Running& r) {
    for (size_t i = 0; i < r.step->ready.size(); i++) {
        const ReadyCheck& chk = r.step->ready[i];
        const std::string& text = r.readyTexts[i];
        switch (chk.kind) {
            case Ready::Exited0:
                if (!r.ended || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) return false;
                break;
            case Ready::LogLine:
                if (slurp(inRoot(c.opt.root, kLog), r.logStart).find(text) == std::string::npos)
                    return false;
                break;
            case Ready::PidLine:
                if (!hasPidLine(c.opt.root, r.pid, text.c_str())) return false;
                break;
            case Ready::Socket:
                if (!isSocket(inRoot(c.opt.root, text))) return false;
                break;
            case Ready::CardsPolled:
                if (!cardsPolled(c)) return false;
                break;
            case Ready::Output:
                if (slurp(inRoot(c.opt.root, std::string("/out/") + r.step->name + ".out"))
                        .find(text) == std::string::npos)
                    return false;
                break;
        }
    }
    return true;
}

// The step's ready texts with "{target}" replaced by the name of the
// build the program's link leads to.
std::vector<std::string> readyTexts(const Step& s, const std::string& exe) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(exe, ec).filename().string();
    if (ec) target = s.name;
    std::vector<std::string> out;
    for (const ReadyCheck& chk : s.ready) {
        std::string t = chk.text ? chk.text : "";
        for (size_t at; (at = t.find("{target}")) != std::string::npos;) t.replace(at, 8, target);
        out.push_back(t);
    }
    return out;
}

// Starts a program with ZELV_ROOT set, in its own process group (Ctrl-C on
// the terminal reaches the launcher only, which stops the programs in
// order), ending with the launcher if that dies. Output goes to out/.
bool startProgram(Chassis& c, const Step& s, const std::string& exe, std::string& why) {
    std::string out = inRoot(c.opt.root, std::string("/out/") + s.name + ".out");
    plat::Fd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    plat::Fd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!outFd || !nullFd) {
        why = "cannot open " + out + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZELV_ROOT=", 10) != 0) envText.emplace_back(*e);
    envText.push_back("ZELV_ROOT=" + c.opt.root);
    // Argument 0 is the program's name, as a start script runs it: the
    // pid registry lines carry it.
    std::vector<std::string> argText{exe.substr(exe.rfind('/') + 1)};
    argText.insert(argText.end(), s.args.begin(), s.args.end());
    std::vector<char*> envp, argv;
    for (auto& v : envText) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    Running r{&s, -1, false, 0, 0, {}};
    r.logStart = sizeOf(inRoot(c.opt.root, kLog));
    r.readyTexts = readyTexts(s, exe);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(nullFd.get(), 0) < 0 || ::dup2(outFd.get(), 1) < 0 || ::dup2(outFd.get(), 2) < 0)
            ::_exit(127);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    r.pid = pid;
    c.procs.push_back(r);
    return true;
}

// Waits until the last started program is ready; false when it ends
// without being ready, the deadline passes or a stop is requested.
bool awaitReady(Chassis& c, std::string& why) {
    Running& r = c.procs.back();
    auto deadline = Clock::now() + r.step->timeout;
    Ms interval = 1ms;
    for (;;) {
        if (ready(c, r)) return true;
        if (r.ended) {
            why = std::string(r.step->name) + " ended (" + describe(r.status) + ")";
            return false;
        }
        if (Clock::now() >= deadline) {
            why = std::string(r.step->name) + " not ready within " +
                  std::to_string(r.step->timeout.count()) + " ms";
            return false;
        }
        if (!pause(c, interval, false)) {
            why = "stop requested";
            return false;
        }
        if (interval < 20ms) interval *= 2;
    }
}

std::string tail(const std::string& text, size_t max = 2000) {
    return text.size() <= max ? text : "..." + text.substr(text.size() - max);
}

// The boot's cards, through the board's control socket.
bool plugCards(const Chassis& c) {
    for (const auto& [slot, model] : c.opt.cards) {
        std::string answer;
        if (!boardsim::controlRequest(c.opt.root, "plug " + slot + " " + model, answer) ||
            answer.rfind("OK", 0) != 0) {
            std::printf("  card %s in slot %s: %s\n", model.c_str(), slot.c_str(), answer.c_str());
            return false;
        }
        std::printf("  card %-7s in slot %s\n", model.c_str(), slot.c_str());
    }
    for (const std::string& line : c.opt.hubs) {
        std::string answer;
        if (!boardsim::controlRequest(c.opt.root, line, answer) || answer.rfind("OK", 0) != 0) {
            std::printf("  %s: %s\n", line.c_str(), answer.c_str());
            return false;
        }
        std::printf("  %s\n", line.c_str());
    }
    return true;
}

// A program of the boot that is to keep running and has ended (a one-shot
// step ends by design); none when all run.
const Running* endedProgram(const Chassis& c) {
    for (const Running& r : c.procs)
        if (r.ended && r.step->ready[0].kind != Ready::Exited0) return &r;
    return nullptr;
}

// A step that failed, and the end of what its program printed.
void reportFailed(const Chassis& c, const char* name, const std::string& why) {
    std::printf("  %-12s FAILED: %s\n", name, why.c_str());
    std::string out = inRoot(c.opt.root, std::string("/out/") + name + ".out");
    std::string text = tail(slurp(out));
    if (!text.empty()) std::printf("--- %s:\n%s\n---\n", out.c_str(), text.c_str());
}

// A program that ended once it was ready (it wrote its ready line and then
// failed, as a web server whose port another uid holds) fails the boot,
// whatever was started since.
bool allRunning(const Chassis& c) {
    const Running* r = endedProgram(c);
    if (!r) return true;
    reportFailed(c, r->step->name,
                 std::string(r->step->name) + " ended (" + describe(r->status) + ")");
    return false;
}

bool boot(Chassis& c, bool again = false) {
    for (const Step& s : c.steps) {
        if (again && std::strcmp(s.name, kBoard) == 0) continue;  // it kept running
        if (std::find(c.opt.skip.begin(), c.opt.skip.end(), s.name) != c.opt.skip.end()) {
            std::printf("  %-12s left out\n", s.name);
            continue;
        }
        std::string exe = programPath(c.opt.root, s);
        if (::access(exe.c_str(), X_OK) != 0) {
            std::printf("  %-12s skipped: not built yet (%s)\n", s.name, exe.c_str());
            continue;
        }
        std::string why;
        if (!startProgram(c, s, exe, why) || !awaitReady(c, why)) {
            reportFailed(c, s.name, why);
            return false;
        }
        const Running& r = c.procs.back();
        writeStatus(c);
        if (!allRunning(c)) return false;
        if (r.ended)
            std::printf("  %-12s done\n", s.name);
        else
            std::printf("  %-12s up (pid %d)\n", s.name, int(r.pid));
        std::fflush(stdout);
        if (s.cardsAfter && !again && !plugCards(c)) return false;
    }
    reapChildren(c, false);
    return allRunning(c);
}

// Processes the programs left behind come to the launcher (it is their
// subreaper, or the first process of the chassis' namespace): they end too.
void killOrphans(Chassis& c, pid_t keep = -1) {
    for (int round = 0; round < 10; ++round) {
        std::istringstream in(slurp("/proc/self/task/" + std::to_string(::getpid()) + "/children"));
        long pid;
        bool any = false;
        while (in >> pid) {
            if (pid_t(pid) == keep) continue;
            ::kill(pid_t(pid), SIGKILL);
            any = true;
        }
        if (!any) return;
        pause(c, 10ms, false);
    }
}

// The program's stop signal to its group, SIGKILL after the grace time;
// it is reaped before the next is stopped, and how it ended is shown.
void stopOne(Chassis& c, Running& r) {
    ::kill(-r.pid, r.step->stopSignal);
    auto deadline = Clock::now() + kStopGrace;
    while (!r.ended && Clock::now() < deadline) pause(c, 10ms, false);
    if (!r.ended) {
        std::printf("chassis: %s did not end on %s, killed\n", r.step->name,
                    sigabbrev_np(r.step->stopSignal));
        ::kill(-r.pid, SIGKILL);
        while (!r.ended) pause(c, 10ms, false);
    } else {
        std::printf("  %-12s stopped (%s)\n", r.step->name, describe(r.status).c_str());
    }
    // Whatever the program forked into its group goes with it.
    ::kill(-r.pid, SIGKILL);
}

// The process monitor first, then the others in reverse boot order; the
// board too unless it is kept (a power cycle).
void stopAll(Chassis& c, bool keepBoard = false) {
    pid_t board = -1;
    for (Running& r : c.procs)
        if (r.step->stopFirst && !r.ended) stopOne(c, r);
    for (auto it = c.procs.rbegin(); it != c.procs.rend(); ++it) {
        Running& r = *it;
        if (keepBoard && isBoard(r) && !r.ended) {
            board = r.pid;
            continue;
        }
        if (!r.ended) stopOne(c, r);
    }
    killOrphans(c, board);
    writeStatus(c);
}

// The craft sessions end with the programs, as every login ends when the
// board resets.
void endSessions(const Chassis& c, const std::string& line) {
    if (int n = endCraftSessions(c.opt.root, line); n > 0) {
        std::printf("  %d craft session%s ended\n", n, n == 1 ? "" : "s");
        std::fflush(stdout);
    }
}

// True when the board reported the watchdog's expiry since the last look:
// nobody kicks it once the process monitor has ended the programs, and the
// board then resets.
bool watchdogExpired(Chassis& c) {
    static constexpr const char* kExpired = "boardsim: watchdog expired";
    const std::string log = inRoot(c.opt.root, kLog);
    const uintmax_t size = sizeOf(log);
    if (size < c.logSeen) c.logSeen = 0;  // a new log
    if (size == c.logSeen) return false;
    // From a little before the last end, so a line written across two
    // looks is seen, and seen once.
    const size_t len = std::strlen(kExpired);
    const uintmax_t seen = c.logSeen, from = seen > len ? seen - len : 0;
    const std::string text = slurp(log, from);
    c.logSeen = from + text.size();
    for (size_t at = text.find(kExpired); at != std::string::npos; at = text.find(kExpired, at + 1))
        if (from + at + len > seen) return true;
    return false;
}

// The reason a reboot left in its marker, or "" when there is none.
std::string rebootAsked(const Chassis& c) {
    std::string marker = inRoot(c.opt.root, kRebootMarker);
    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0) return "";
    std::string line = slurp(marker);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return "reboot (" + (line.empty() ? std::string("no arguments") : line) + ")";
}

// True when one more power cycle now stays within the guard's limit.
bool withinGuard(Chassis& c) {
    auto now = Clock::now();
    while (!c.powerCycles.empty() && now - c.powerCycles.front() > std::chrono::minutes(1))
        c.powerCycles.pop_front();
    c.powerCycles.push_back(now);
    return int(c.powerCycles.size()) <= kMaxPowerCyclesPerMinute;
}

// The address of the web pages, "" before the HTTP server answers. In own
// namespaces the host reaches them through the relay, whose port stays;
// else the HTTP server's own port, a new one at each boot.
std::string webAddress(const Options& o) {
    std::string url;
    std::getline(std::ifstream(inRoot(o.root, kHttpdUrlFile)), url);
    if (!url.empty() && o.webRelayPort > 0)
        url = "http://127.0.0.1:" + std::to_string(o.webRelayPort) + "/";
    return url;
}

void printHelp(const Options& o, const std::string& url) {
    std::string self = buildPath("sim/launch/chassis");
    std::string rootArg = " --root " + o.root;
    std::printf(
        "chassis up.\n"
        "  log:            tail -f %s\n"
        "  stop:           Ctrl-C here, or %s stop%s\n"
        "  craft session:  %s login%s\n",
        inRoot(o.root, kLog).c_str(), self.c_str(), rootArg.c_str(), self.c_str(), rootArg.c_str());
    std::string client = buildPath("sim/boardsim/boardctl");
    std::string cards;
    if (::access(client.c_str(), X_OK) == 0 && boardsim::controlRequest(o.root, "list", cards))
        for (const BoardExample& e : boardExamples(*o.type, cards))
            std::printf("  %-15s ZELV_ROOT=%s %s %s\n", (e.label + ":").c_str(), o.root.c_str(),
                        client.c_str(), e.args.c_str());
    if (!url.empty()) {
        std::printf("  web pages:      %s\n", url.c_str());
        std::printf("  web login:      ZELV_ROOT=%s %s set NAME  (password on input)\n",
                    o.root.c_str(), buildPath("sim/httpd/httpd-passwd").c_str());
    }
    std::printf(
        "  FTP images:     host %s, user %s with the %s, images/*.img\n", kFtpHost, kFtpUser,
        o.adminPasswordHolds ? "admin password" : "start password (etc/zelv/admin-password)");
    // Shown here only: never written to a log.
    if (!o.adminPasswordHolds)
        std::printf(
            "  admin password: the one admin has in this root (admin account, web login)\n");
    else if (o.adminFromEnvironment)
        std::printf("  admin password: that of ZELV_ADMIN_PASSWORD (admin account, web login)\n");
    else
        std::printf("  admin password: %s  (admin account, web login)\n", o.adminPassword.c_str());
    std::fflush(stdout);
}

}  // namespace

// The lines of the board's control client the banner offers, each one
// that works on the type: a card plugged into a free slot (the first from
// 3 up) on a chassis with slots, the front panel where there is one (the
// hub chassis), the single unit's one module (slot 1) otherwise.
std::vector<BoardExample> boardExamples(const SystemType& t, const std::string& boardList) {
    if (t.bit == kSolo)
        // An alarm is notified for the state word that changed when the
        // mask bit is raised: the state first, then the bit.
        return {{"set a value", "set 1 2 27.5 27.0"},
                {"alarm state", "set 1 20 MinorHi Normal"},
                {"raise an alarm", "alarm 1 0001"},
                {"module frames", "frames 1"}};
    SysTypeConf conf{};
    const int slots = sysTypeShape(t.name, &conf) == 0 ? conf.numSlots : 0;
    // The slots the cards of the board's list take ("SLOT MODEL type T
    // width W ..." after its "OK" line).
    std::vector<bool> taken(size_t(std::max(slots, 0)) + 1, false);
    std::istringstream in(boardList);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        int slot = 0, type = 0, width = 1;
        std::string model, typeWord, widthWord;
        if (!(f >> slot >> model >> typeWord >> type >> widthWord >> width)) continue;
        for (int s = slot; s < slot + std::max(width, 1) && s <= slots; s++)
            if (s >= 0) taken[size_t(s)] = true;
    }
    std::vector<BoardExample> out;
    std::vector<int> order;
    for (int s = 3; s <= slots; s++) order.push_back(s);
    order.insert(order.end(), {1, 2});
    for (int s : order) {
        if (s > slots || taken[size_t(s)]) continue;
        const char* card = t.bit == kVorn ? "VR-PIN" : t.bit == kOndessa ? "OR-PIN" : "MR-PIN";
        out.push_back({"plug a card", "plug " + std::to_string(s) + " " + card});
        break;
    }
    if (t.bit == kVorn) out.push_back({"front panel", "panel live"});
    return out;
}

bool powerCycle(Chassis& c, const std::string& why) {
    std::printf("chassis: power cycle: %s\n", why.c_str());
    std::fflush(stdout);
    if (!withinGuard(c)) {
        std::printf("chassis: more than %d power cycles within a minute: a boot loop, stopping\n",
                    kMaxPowerCyclesPerMinute);
        std::fflush(stdout);
        return false;
    }
    endSessions(c, "chassis: the chassis power-cycled (" + why + "): this craft session has ended");
    stopAll(c, true);
    removeChassisIpc(c.opt.root);
    clearVolatileState(c.opt);
    std::string why2;
    if (!writeKernelState(c.opt.root, why2)) {
        std::printf("chassis: %s\n", why2.c_str());
        return false;
    }
    // Only the board is left; the others start anew.
    c.procs.erase(std::remove_if(c.procs.begin(), c.procs.end(),
                                 [](const Running& r) { return !isBoard(r); }),
                  c.procs.end());
    std::string answer;
    if (!boardsim::controlRequest(c.opt.root, "power-cycle", answer) ||
        answer.rfind("OK", 0) != 0) {
        std::printf("chassis: the board did not take the power cycle: %s\n", answer.c_str());
        return false;
    }
    if (!boot(c, true)) return false;
    std::printf("chassis: up again after the power cycle\n");
    // The address printed at the start refuses connections once it changed.
    if (std::string url = webAddress(c.opt); url != c.webAddress) {
        std::printf("  web pages:      %s  (a new address)\n", url.c_str());
        c.webAddress = url;
    }
    std::fflush(stdout);
    return true;
}

int runChassis(const Options& o) {
    sigset_t set = watchedSignals();
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        std::perror("chassis: sigprocmask");
        return 1;
    }
    // Orphans of the programs are handed to the launcher, not to the host.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("chassis: PR_SET_CHILD_SUBREAPER");
    // The chassis' members are this process's descendants: the process
    // monitor's kill finds them from here.
    if (!plat::writeAnchor(inRoot(o.root, plat::kLauncherAnchor)))
        std::printf("chassis: cannot write %s: %s\n", plat::kLauncherAnchor, std::strerror(errno));
    Chassis c{o, bootSteps(*o.type), {}, false, {}};
    c.logSeen = sizeOf(inRoot(o.root, kLog));  // the lines of earlier runs are not this one's
    // What an earlier run left, or another uid made under the chassis' keys
    // meanwhile, is not this run's.
    removeChassisIpc(o.root);
    bool up = boot(c);
    if (up) {
        c.webAddress = webAddress(o);
        printHelp(o, c.webAddress);
        while (pause(c, 1000ms, true)) {
            std::string why = rebootAsked(c);
            if (why.empty() && watchdogExpired(c)) {
                why = "watchdog expired";
                if (o.powerCycle) std::printf("board reset by watchdog\n");
            }
            if (why.empty()) continue;
            if (!o.powerCycle) {
                std::printf("chassis: %s asked; power cycles are off, the chassis runs on\n",
                            why.c_str());
                std::fflush(stdout);
                ::unlink(inRoot(o.root, kRebootMarker).c_str());
                continue;
            }
            if (!powerCycle(c, why)) break;
        }
    }
    std::printf("chassis: stopping\n");
    std::fflush(stdout);
    endSessions(c, "chassis: the chassis stopped: this craft session has ended");
    stopAll(c);
    removeChassisIpc(o.root);
    std::printf("chassis: stopped, nothing left running\n");
    std::fflush(stdout);
    return up ? 0 : 1;
}

}  // namespace launch
