// Programs of one test: start under the root, feed, wait for and stop.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "harness.h"
#include "platform/fd.h"

extern char** environ;

namespace systest {

namespace {

int codeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reaps p when it has ended; true once it is reaped.
bool reap(Proc& p) {
    if (p.reaped) return true;
    int status = 0;
    pid_t r = ::waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) {
        p.reaped = true;
        p.exitCode = codeOf(status);
    } else if (r < 0 && errno != EINTR) {
        ADD_FAILURE() << "waitpid " << p.pid << ": " << std::strerror(errno);
        p.reaped = true;
    }
    return p.reaped;
}

// True when p has ended; it stays a zombie, so its pid (and process group
// id) cannot be taken by another process meanwhile.
bool ended(const Proc& p) {
    siginfo_t info{};
    if (::waitid(P_PID, p.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == p.pid;
}

}  // namespace

Proc& SystemTest::start(const std::string& exe, const std::vector<std::string>& args,
                        const Env& env) {
    Proc& p = procs_.emplace_back();
    p.name = std::filesystem::path(exe).filename().string();
    std::string base = path("/out/") + std::to_string(procs_.size()) + "-" + p.name;
    p.outPath = base + ".out";
    p.errPath = base + ".err";

    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string v(*e);
        if (v.rfind("ZELV_ROOT=", 0) == 0) continue;
        bool replaced = false;
        for (auto& [k, val] : env) replaced = replaced || v.rfind(k + "=", 0) == 0;
        if (!replaced) envText.push_back(v);
    }
    envText.push_back("ZELV_ROOT=" + root_);
    for (auto& [k, val] : env) envText.push_back(k + "=" + val);
    std::vector<char*> envp, argv;
    for (auto& v : envText) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exeCopy = exe;
    std::vector<std::string> argText{exe};
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        failStart(std::string("pipe2: ") + std::strerror(errno));
    }
    plat::Fd inRead(pipeFds[0]), inWrite(pipeFds[1]);
    plat::Fd outFd(::open(p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    plat::Fd errFd(::open(p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!outFd || !errFd) {
        failStart("cannot create " + base + ".out/.err: " + std::strerror(errno));
    }
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        failStart(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Own process group, so that stop() reaches what the program forks;
        // ends with the test process.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(inRead.get(), 0) < 0 || ::dup2(outFd.get(), 1) < 0 || ::dup2(errFd.get(), 2) < 0)
            ::_exit(127);
        ::execve(exeCopy.c_str(), argv.data(), envp.data());
        static const char msg[] = "exec failed\n";
        ssize_t w = ::write(2, msg, sizeof msg - 1);
        (void)w;
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also from here: no race with an early stop()
    p.pid = pid;
    p.stdinFd = inWrite.release();
    return p;
}

bool SystemTest::send(Proc& p, const std::string& text) {
    size_t done = 0;
    while (p.stdinFd >= 0 && done < text.size()) {
        ssize_t n = ::write(p.stdinFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return p.stdinFd >= 0;
}

void SystemTest::closeStdin(Proc& p) {
    if (p.stdinFd >= 0) ::close(p.stdinFd);
    p.stdinFd = -1;
}

bool SystemTest::running(Proc& p) {
    return p.pid > 0 && !reap(p);
}

int SystemTest::waitExit(Proc& p, Ms timeout) {
    if (p.pid <= 0) return -1;
    if (!waitUntil([&] { return reap(p); }, timeout)) return -1;
    closeStdin(p);
    return p.exitCode;
}

int SystemTest::stop(Proc& p, Ms grace) {
    if (p.pid <= 0) return -1;
    closeStdin(p);
    if (p.reaped) return p.exitCode;
    // The group id is the unreaped pid: it still names only this program
    // and what it forked.
    if (!ended(p)) {
        ::kill(-p.pid, SIGTERM);
        waitUntil([&] { return ended(p); }, grace);
    }
    ::kill(-p.pid, SIGKILL);
    if (!waitUntil([&] { return reap(p); }, kWait))
        ADD_FAILURE() << p.name << "[" << p.pid << "] does not end after SIGKILL";
    return p.exitCode;
}

}  // namespace systest
