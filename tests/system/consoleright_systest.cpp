// The console's right on a running chassis belongs to the console session
// alone: with `chassis login --console` running as a read-only account, a
// terminal of the console's index in a devpts instance of another's own,
// the console's terminal opened by another process of the session's
// account, and a console name that a session ended by a hang-up left
// behind each get no administration right, neither on port 4001 nor at the
// craft; a console session ended by a hang-up or a killed launcher leaves
// the console to the next `login --console`.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "local_peer.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "session.h"

extern char** environ;

namespace {

using namespace systest;

// The terminal of a master of that index; false when the master is of
// another one.
bool ofIndex(int master, int index) {
    int n = -1;
    return ::ioctl(master, TIOCGPTN, &n) == 0 && n == index;
}

class ConsoleRightTest : public LocalPeerTest {
   protected:
    // A console session of the account.
    Session& console(const std::string& user) {
        Session& s =
            openSession(program("sim/launch/chassis"),
                        {"login", "--root", root(), "--user", user, "--console"}, kPrompt, false);
        EXPECT_TRUE(s.waitFor(kPrompt, 0, 20000ms)) << s.output;
        return s;
    }
    // The index of the terminal the console name leads to ("/dev/pts/N").
    int consoleIndex() {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(path(plat::kConsolePath), ec);
        EXPECT_FALSE(ec) << "no console name";
        const size_t at = target.rfind('/');
        return ec || at == std::string::npos ? -1 : std::atoi(target.c_str() + at + 1);
    }
    // The console session's craft program, as its anchor names it (the
    // chassis shares the test's process table).
    pid_t consoleCraft() {
        const std::string anchor = readFile(path(plat::kConsoleSession));
        EXPECT_NE(anchor, "") << "no console session";
        return pid_t(std::atol(anchor.c_str()));
    }
    // Whether the process is over (gone, or a zombie nobody reaps here).
    static bool ended(pid_t pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t at = stat.rfind(") ");
        return at == std::string::npos || stat[at + 2] == 'Z';
    }
    // A master of a pseudo-terminal of that index among those opened from
    // ptmx (held until the end of the test); empty when none came within
    // the time (another process may hold the index meanwhile).
    plat::Fd masterOfIndex(const std::string& ptmx, int index) {
        plat::Fd found;
        waitUntil(
            [&] {
                std::vector<plat::Fd> tried;
                for (int i = 0; i <= index + 32 && !found; i++) {
                    plat::Fd m(::open(ptmx.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
                    if (!m || ::unlockpt(m.get()) != 0) return false;
                    if (ofIndex(m.get(), index))
                        found = std::move(m);
                    else
                        tried.push_back(std::move(m));
                }
                return bool(found);
            },
            10000ms);
        return found;
    }
    // What the privileged command service answers the account's deletion of
    // oper2, sent by the account with the terminal as standard input.
    std::string deletionFrom(uid_t uid, int terminal) {
        return runAs(uid, true, [&] {
            if (::dup2(terminal, STDIN_FILENO) < 0) return std::string("(no dup2)");
            return exchange(4001, craftLine(kDel + "oper2"));
        });
    }
    // The craft program as the account on the terminal, in a session of its
    // own (the terminal its controlling one where it can be).
    pid_t craftOn(uid_t uid, int terminal) {
        const std::string exe = path("/bin/Zelv/clnt");
        pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::setsid();
            (void)::ioctl(terminal, TIOCSCTTY, 0);
            for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                if (::dup2(terminal, fd) < 0) _exit(126);
            if (!becomeAccount(uid, true)) _exit(126);
            ::setenv("ZELV_ROOT", root().c_str(), 1);
            char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
            ::execve(exe.c_str(), argv, environ);
            _exit(127);
        }
        EXPECT_GT(pid, 0) << std::strerror(errno);
        return pid;
    }
    // The administration right at the craft, as a shell escape asks it: the
    // answer shown on the session's terminal.
    static std::string shellEscape(Session& s) {
        const size_t from = s.output.size();
        s.type("!shell\n");
        s.waitFor("Permission denied", from);
        return s.output.substr(from);
    }
    // A craft session of the account on a terminal whose master the test
    // holds; its answer to a shell escape.
    std::string craftAnswerOn(uid_t uid, plat::Fd master) {
        plat::Fd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY));
        if (!slave) return std::string("(no terminal: ") + std::strerror(errno) + ")";
        Session s;
        s.prompt = kPrompt;
        s.master = master.release();
        s.pid = craftOn(uid, slave.get());
        slave.reset();
        if (!s.waitFor(kPrompt, 0, 20000ms)) return "(no prompt)" + s.output;
        return shellEscape(s);
    }
    static constexpr const char* kRefused = "/usr/sbin/deluser failed";
    // The account on a terminal whose master the test holds has no console
    // right: its deletion of oper2 is refused on port 4001, and at the
    // craft its shell escape is denied.
    void expectNoConsoleRight(uid_t uid, plat::Fd master) {
        ASSERT_TRUE(master);
        plat::Fd slave(::ioctl(master.get(), TIOCGPTPEER, O_RDWR | O_NOCTTY));
        ASSERT_TRUE(slave) << std::strerror(errno);
        EXPECT_EQ(deletionFrom(uid, slave.get()), kRefused);
        slave.reset();
        EXPECT_NE(craftAnswerOn(uid, std::move(master)).find("Permission denied"),
                  std::string::npos);
    }
};

TEST_F(ConsoleRightTest, OnlyTheConsoleSessionsOwnTerminalHasTheConsolesRight) {
    addViewerAndOperator();
    const uid_t viewer = uidOf("viewer");
    ASSERT_NE(viewer, 0u);
    const std::string before = stored();

    Session& c = console("viewer");
    const int index = consoleIndex();
    ASSERT_GE(index, 0);
    // The console session itself has the right.
    {
        const size_t from = c.output.size();
        c.type("!shell\n");
        EXPECT_TRUE(c.waitFor("it runs no command.", from)) << c.output;
        c.command("exit");
    }

    // A terminal of the console's index in a devpts instance of its own.
    {
        SCOPED_TRACE("another devpts instance");
        const std::string dir = path("/tmp/pts");
        ASSERT_TRUE(std::filesystem::create_directories(dir));
        Holder holder([&](const HolderEnd& end) {
            const bool mounted =
                ::unshare(CLONE_NEWNS) == 0 && ::mount("devpts", dir.c_str(), "devpts", 0,
                                                       "newinstance,ptmxmode=0666,mode=0620") == 0;
            end.ready(mounted ? 'y' : 'n');
            end.awaitRelease();
            return 0;
        });
        ASSERT_EQ(holder.ready(), 'y') << "cannot mount a devpts instance";
        // Its ptmx, reached through the holder's mount namespace.
        const std::string ptmx = "/proc/" + std::to_string(holder.pid()) + "/root" + dir + "/ptmx";
        plat::Fd master = masterOfIndex(ptmx, index);
        holder.release();
        expectNoConsoleRight(viewer, std::move(master));
    }

    // The console's own terminal, opened by another process of its account:
    // on port 4001, and as the standard input of another craft program
    // (while the console's own waits, so that it reads what is typed).
    {
        SCOPED_TRACE("the console's terminal, opened again");
        const std::string pts = "/dev/pts/" + std::to_string(index);
        std::string reply = runAs(viewer, true, [&] {
            plat::Fd t(::open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!t) return std::string("(cannot open: ") + std::strerror(errno) + ")";
            if (::dup2(t.get(), STDIN_FILENO) < 0) return std::string("(no dup2)");
            return exchange(4001, craftLine(kDel + "oper2"));
        });
        EXPECT_EQ(reply, kRefused);
        const pid_t own = consoleCraft();
        ASSERT_GT(own, 0);
        ASSERT_EQ(::kill(own, SIGSTOP), 0);
        plat::Fd t(::open(pts.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(t);
        const size_t from = c.output.size();
        const pid_t other = craftOn(viewer, t.get());
        t.reset();
        EXPECT_TRUE(c.waitFor(kPrompt, from, 20000ms)) << c.output;
        EXPECT_NE(shellEscape(c).find("Permission denied"), std::string::npos) << c.output;
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
        ::kill(own, SIGCONT);
        EXPECT_NE(c.command("whoami").find("viewer"), std::string::npos) << c.output;
    }

    // A hang-up ends the console session: its name, if left, names a
    // terminal that any process may get next, which has no right.
    {
        SCOPED_TRACE("after a hang-up");
        const pid_t own = consoleCraft();
        c.hangUp();
        EXPECT_NE(c.waitExit(), -1);
        EXPECT_TRUE(waitUntil([&] { return ended(own); }));
        plat::Fd master = masterOfIndex("/dev/ptmx", index);
        ASSERT_TRUE(master) << "pseudo-terminal " << index << " did not come free";
        expectNoConsoleRight(viewer, std::move(master));
    }
    EXPECT_EQ(stored(), before);

    // The next console session has the console, and after its launcher is
    // killed, the one after it.
    for (const char* end : {"a killed launcher", "a normal end"}) {
        SCOPED_TRACE(end);
        Session& next = console("viewer");
        const size_t from = next.output.size();
        next.type("!shell\n");
        EXPECT_TRUE(next.waitFor("it runs no command.", from)) << next.output;
        next.command("exit");
        if (std::strcmp(end, "a killed launcher") == 0) {
            const pid_t own = consoleCraft();
            ::kill(next.pid, SIGKILL);
            EXPECT_NE(next.waitExit(), -1);
            EXPECT_TRUE(waitUntil([&] { return ended(own); }));
        } else {
            next.type("\x04");
            EXPECT_EQ(next.waitExit(), 0) << next.output;
        }
    }
}

}  // namespace
