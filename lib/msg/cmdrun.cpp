// The command runner: split a line into words, start the program by path
// with fork and execv, wait for it. Every call keeps its state on its own
// stack, so threads may run commands at the same time.
#include "msg/cmdrun.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"

namespace {

constexpr int kNotStarted = 127 << 8;
constexpr size_t kMaxInput = 4096;  // fits a pipe whatever the system

// A split line ready for execv: the host path and a null-ended vector.
struct Prepared {
    CmdWords words;
    std::string hostPath;
    std::vector<char*> argv;
};

std::optional<Prepared> prepare(const std::string& line) {
    auto words = cmdSplit(line.c_str());
    if (!words) return std::nullopt;
    Prepared p{std::move(*words), {}, {}};
    p.hostPath = plat::rootPath(p.words.path);
    for (auto& a : p.words.args) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    return p;
}

// Under a root only programs of the root run: a relative path or one the
// root does not hold would reach the host's programs, so it is refused
// here, loudly, as a program that cannot be started.
bool runnable(const Prepared& p) {
    if (!plat::simulated()) return true;
    if (p.words.path[0] == '/' && ::access(p.hostPath.c_str(), X_OK) == 0) return true;
    plat::logMsg(LOG_WARNING, "no program %s under the root %s, not run", p.words.path.c_str(),
                 plat::rootDir());
    return false;
}

// A descriptor above the standard ones, so that the child's dup2 calls
// cannot overwrite each other.
plat::Fd aboveStdio(plat::Fd fd) {
    if (!fd || fd.get() > 2) return fd;
    return plat::Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

plat::Fd openNull() {
    return aboveStdio(plat::Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
}

// Starts the program with the given descriptors on its standard input,
// output and error (-1 keeps the parent's). Only async-signal-safe calls
// run in the child. The pid, or -1.
pid_t spawn(const Prepared& p, int in, int out, int err, bool session = false) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (session && ::setsid() < 0) ::_exit(127);
    if (in >= 0 && ::dup2(in, 0) < 0) ::_exit(127);
    if (out >= 0 && ::dup2(out, 1) < 0) ::_exit(127);
    if (err >= 0 && ::dup2(err, 2) < 0) ::_exit(127);
    // Nothing of the caller (sockets, queues, files, the signals a thread
    // of it keeps blocked) reaches the program.
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(p.hostPath.c_str(), p.argv.data());
    ::_exit(127);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

bool pipeOf(plat::Fd& readEnd, plat::Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = aboveStdio(plat::Fd(fds[0]));
    writeEnd = aboveStdio(plat::Fd(fds[1]));
    return readEnd && writeEnd;
}

}  // namespace

std::optional<CmdWords> cmdSplit(const char* line) {
    if (!line) return std::nullopt;
    CmdWords w;
    const char* s = line;
    bool havePath = false;
    while (*s) {
        while (*s == ' ') s++;
        if (!*s) break;
        const char* end = std::strchr(s, ' ');
        if (!end) end = s + std::strlen(s);
        std::string word(s, size_t(end - s));
        s = end;
        if (!havePath) {
            w.path = std::move(word);
            havePath = true;
            continue;
        }
        if (w.args.size() == size_t(kCmdMaxWords)) break;  // further words are dropped
        if (word.size() > kCmdMaxWordLen) return std::nullopt;
        w.args.push_back(std::move(word));
    }
    if (!havePath) return std::nullopt;
    return w;
}

int exec_sh_command(const char* line, int length, int silent) {
    if (!line || length == 0) return -1;
    auto p = prepare(line);
    if (!p) return -1;
    if (!runnable(*p)) return kNotStarted;
    plat::Fd null;
    if (silent) {
        null = openNull();
        if (!null) return -1;
    }
    pid_t pid = spawn(*p, -1, null.get(), null.get());
    if (pid < 0) return -1;
    return waitFor(pid);
}

int exec_sh_pipe(const char* line, int length) {
    if (!line || length == 0) return -1;
    std::string all(line);
    size_t bar = all.find('|');
    if (bar == std::string::npos) return -1;
    auto first = prepare(all.substr(0, bar));
    auto second = prepare(all.substr(bar + 1));
    if (!first || !second) return -1;
    plat::Fd readEnd, writeEnd;
    if (!pipeOf(readEnd, writeEnd)) return -1;
    plat::Fd null = openNull();
    if (!null) return -1;

    if (runnable(*first)) {
        pid_t pid = spawn(*first, -1, writeEnd.get(), -1);
        if (pid < 0) return -1;
        waitFor(pid);
    }
    writeEnd.reset();
    if (!runnable(*second)) return kNotStarted;
    pid_t pid = spawn(*second, readEnd.get(), null.get(), null.get());
    if (pid < 0) return -1;
    readEnd.reset();
    return waitFor(pid);
}

namespace {

int runWithInput(const char* line, int length, const std::string& input, bool session) {
    if (!line || length == 0 || input.size() > kMaxInput) return -1;
    auto p = prepare(line);
    if (!p) return -1;
    if (!runnable(*p)) return kNotStarted;
    plat::Fd readEnd, writeEnd;
    if (!pipeOf(readEnd, writeEnd)) return -1;
    plat::Fd null = openNull();
    if (!null) return -1;
    // The whole text fits the pipe: write it, then let the program read.
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = ::write(writeEnd.get(), input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += size_t(n);
    }
    writeEnd.reset();
    pid_t pid = session ? spawn(*p, readEnd.get(), -1, -1, true)
                        : spawn(*p, readEnd.get(), null.get(), null.get());
    if (pid < 0) return -1;
    readEnd.reset();
    return waitFor(pid);
}

}  // namespace

int exec_sh_input(const char* line, int length, const std::string& input) {
    return runWithInput(line, length, input, false);
}

int exec_sh_input_session(const char* line, int length, const std::string& input) {
    return runWithInput(line, length, input, true);
}
