// The simulated board's console: a pseudo-terminal whose slave the root
// names as the console (plat::kConsolePath, a link to the device) while a
// `login --console` session runs on it (its leader's anchor,
// plat::kConsoleSession), and the relay between the caller's terminal and
// it.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launch.h"
#include "platform/chassis_members.h"

namespace launch {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// What the session wrote and nobody has read yet.
void drain(int master) {
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        if (!writeAll(STDOUT_FILENO, buf, size_t(n))) return;
}

std::string linkTarget(const std::string& path) {
    char target[256];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "";
}

}  // namespace

bool openConsole(const std::string& root, ConsoleTerminal& c, std::string& why) {
    const std::string name = inRoot(root, plat::kConsolePath);
    // One console: refused while the name leads to a terminal whose session
    // runs. A name that a session ended by a hang-up or a killed launcher
    // left is replaced, with its session's anchor.
    if (plat::console()) {
        why = "the console is in use (" + name + " leads to " + linkTarget(name) + ")";
        return false;
    }
    ::unlink(inRoot(root, plat::kConsoleSession).c_str());
    c.master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char slave[128];
    if (!c.master || ::grantpt(c.master.get()) != 0 || ::unlockpt(c.master.get()) != 0 ||
        ::ptsname_r(c.master.get(), slave, sizeof slave) != 0) {
        why = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    c.slavePath = slave;
    // Held open here too, so the master never reads as hung up before the
    // session has the terminal, nor while something else still holds it.
    c.slave.reset(::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!c.slave) {
        why = "cannot open " + c.slavePath + ": " + std::strerror(errno);
        return false;
    }
    // The name, whole: a link made beside it, renamed over it.
    const std::string made = name + ".new-" + std::to_string(::getpid());
    ::unlink(made.c_str());
    if (::symlink(slave, made.c_str()) != 0 || ::rename(made.c_str(), name.c_str()) != 0) {
        why = "cannot name " + c.slavePath + " as " + name + ": " + std::strerror(errno);
        ::unlink(made.c_str());
        return false;
    }
    return true;
}

bool takeConsole(const std::string& root, const ConsoleTerminal& c, uid_t owner) {
    const int fd = c.slave.get();
    if (::setsid() < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::fchown(fd, owner, gid_t(-1)) != 0)
        return false;
    // This process leads the console's session: only its session has the
    // console, and only while it runs.
    if (!plat::writeAnchor(inRoot(root, plat::kConsoleSession))) return false;
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::dup2(fd, target) < 0) return false;
    return true;
}

void relayConsole(ConsoleTerminal& c, pid_t session) {
    const int master = c.master.get();
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // Every key goes to the console's own line discipline.
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        winsize ws{};
        if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0) ::ioctl(master, TIOCSWINSZ, &ws);
    }
    // The session's end, on a pid descriptor; without one, the end of the
    // last holder of the terminal (the session has it since its fork).
    plat::Fd ended(int(::syscall(SYS_pidfd_open, session, 0)));
    if (!ended) c.slave.reset();
    bool input = true;
    char buf[4096];
    for (;;) {
        pollfd p[3] = {{master, POLLIN, 0},
                       {input ? STDIN_FILENO : -1, POLLIN, 0},
                       {ended ? ended.get() : -1, POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[2].revents) break;  // the session is over
        if (p[0].revents) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0 || !writeAll(STDOUT_FILENO, buf, size_t(n))) break;
        }
        if (p[1].revents) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                if (!writeAll(master, buf, size_t(n))) break;
                continue;
            }
            // The end of the caller's input is the console's end of input.
            input = false;
            termios t{};
            const char eof =
                c.slave && ::tcgetattr(c.slave.get(), &t) == 0 ? char(t.c_cc[VEOF]) : '\x04';
            writeAll(master, &eof, 1);
        }
    }
    drain(master);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void releaseConsole(const std::string& root, ConsoleTerminal& c) {
    const std::string name = inRoot(root, plat::kConsolePath);
    if (linkTarget(name) == c.slavePath) {
        ::unlink(name.c_str());
        ::unlink(inRoot(root, plat::kConsoleSession).c_str());
    }
    c.slave.reset();
    c.master.reset();
}

}  // namespace launch
