// Craft sessions on a pseudo-terminal.
#include "session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace systest {

// The blocking waitpid after the kill leaves no zombie. Once waitExit has set reaped, the pid may
// belong to another process, so it is not signalled again.
Session::~Session() {
    if (pid > 0 && !reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    hangUp();
}

// Takes one read of at most 4096 bytes, so longer output needs repeated calls. A time-out, an end
// of file or a read error leaves output unchanged.
void Session::pump(int waitMs) {
    if (master < 0) return;
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) output.append(buf, size_t(n));
}

std::string Session::commandWithPassword(const std::string& line, const std::string& password,
                                         Ms timeout) {
    const size_t from = output.size();
    type(line + "\n");
    EXPECT_TRUE(waitFor("Enter password:", from)) << output;
    type(password + "\n");
    EXPECT_TRUE(waitFor("Re-enter password:", from)) << output;
    type(password + "\n");
    // The search starts at the second question, so a prompt shown earlier does not count. If that
    // question never came, find gives npos, nothing can match and the wait runs to its time-out.
    EXPECT_TRUE(waitFor(prompt, output.find("Re-enter password:", from), timeout)) << output;
    return output.substr(from);
}

bool Session::waitFor(const std::string& text, size_t from, Ms timeout) {
    return waitUntil(
        [&] {
            pump(10);
            return output.find(text, from) != std::string::npos;
        },
        timeout);
}

void Session::type(const std::string& text) {
    ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
}

std::string Session::command(const std::string& line, Ms timeout) {
    size_t from = output.size();
    type(line + "\n");
    // Skips as many characters as were typed, so that prompt text inside the echoed line is not
    // taken for the next prompt: with 100 characters shown and "whoami" typed, the search starts
    // at 106.
    EXPECT_TRUE(waitFor(prompt, from + line.size(), timeout)) << line << "\n--- shown:\n" << output;
    return output.substr(from);
}

void Session::hangUp() {
    if (master >= 0) close(master);
    master = -1;
}

int Session::waitExit(Ms timeout) {
    waitUntil(
        [&] {
            // Keeps draining the terminal, as a session blocked on writing to a full one could not
            // exit.
            pump(0);
            if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
            return reaped;
        },
        timeout);
    if (!reaped) return -1;
    // A session killed by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::unique_ptr<Session> openSession(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& root, const std::string& prompt,
                                     bool asOperator) {
    auto s = std::make_unique<Session>();
    s->prompt = prompt;
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av;
    // These pointers refer into argv's strings, which must stay unchanged until execve.
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    std::string rootVar = "ZELV_ROOT=" + root;
    std::vector<char*> ev;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ZELV_ROOT=", 10) != 0) ev.push_back(*e);
    ev.push_back(rootVar.data());
    ev.push_back(nullptr);
    s->pid = forkpty(&s->master, nullptr, nullptr, nullptr);
    if (s->pid == 0) {
        // The test ignores SIGPIPE; the session starts with the default.
        signal(SIGPIPE, SIG_DFL);
        // As the launcher's sessions: an operator account in the group root.
        if (asOperator && geteuid() == 0) {
            // _exit keeps the forked copy of the test from running its exit handlers; 126 tells
            // this failure from a failed execve, 127.
            if (!becomeAccount(sessionUid(), true)) _exit(126);
        }
        execve(exe.c_str(), av.data(), ev.data());
        _exit(127);
    }
    EXPECT_GT(s->pid, 0) << "forkpty: " << std::strerror(errno);
    return s;
}

}  // namespace systest
