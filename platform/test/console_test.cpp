// The console under a root: the terminal its /dev/console leads to (the
// file itself), while the session whose leader its anchor names runs, and
// only in that session.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/chassis_members.h"
#include "platform/fd.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

dev_t deviceOf(const char* path) {
    struct stat st {};
    EXPECT_EQ(::stat(path, &st), 0) << path;
    return st.st_rdev;
}

// A child that leads a session of its own and writes its anchor at
// anchorPath, then holds on until release() (or the end of the object).
// inSession tells whether the child itself saw the descriptor fd as the
// console and the descriptor other as none.
struct ConsoleLeader {
    pid_t pid = -1;
    int go[2] = {-1, -1};
    bool inSession = false;

    ConsoleLeader(const std::string& anchorPath, int fd, int other) {
        int seen[2];
        if (::pipe(seen) != 0 || ::pipe(go) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c = ::setsid() > 0 && plat::writeAnchor(anchorPath) ? 'y' : 'n';
            if (c == 'y') c = plat::onConsole(fd) && !plat::onConsole(other) ? 'y' : 'n';
            (void)!::write(seen[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            _exit(0);
        }
        char c = 'n';
        inSession = ::read(seen[0], &c, 1) == 1 && c == 'y';
        ::close(seen[0]);
        ::close(seen[1]);
    }
    void release() {
        if (pid <= 0) return;
        ::close(go[1]);
        ::close(go[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~ConsoleLeader() { release(); }
};

TEST(Console, UnderARootItIsTheTerminalItsNameLeadsToInItsRunningSessionOnly) {
    testsupport::TempRoot root("zelvconsole", {"/dev", "/tmp", "/sim"});
    ASSERT_TRUE(root.ok());
    const std::string name = root.path(plat::kConsolePath);
    const std::string anchor = root.path(plat::kConsoleSession);
    plat::Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    plat::Fd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(null && zero);

    // Not named: no console.
    EXPECT_FALSE(plat::console());
    EXPECT_FALSE(plat::onConsole(null.get()));

    // Named, without a session, or with an anchor of no living process: a
    // name left behind is no console.
    fs::create_symlink("/dev/null", name);
    EXPECT_FALSE(plat::console());
    std::ofstream(anchor) << ::getpid() << " 1\n";  // this pid, another start time
    EXPECT_FALSE(plat::console());
    EXPECT_FALSE(plat::onConsole(null.get()));

    // A process that is no session's leader leads no console.
    ASSERT_TRUE(plat::writeAnchor(anchor));
    if (::getsid(0) != ::getpid()) {
        EXPECT_FALSE(plat::console());
    }

    // With its session running: that device in that file system, for the
    // session only; once it ended, none.
    {
        ConsoleLeader leader(anchor, null.get(), zero.get());
        ASSERT_GT(leader.pid, 0);
        EXPECT_TRUE(leader.inSession);
        auto c = plat::console();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->device, deviceOf("/dev/null"));
        EXPECT_EQ(c->session, leader.pid);
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(plat::consoleFile(*c, st.st_dev, st.st_ino, st.st_rdev));
        EXPECT_FALSE(plat::consoleFile(*c, st.st_dev + 1, st.st_ino, st.st_rdev));
        EXPECT_FALSE(plat::consoleFile(*c, st.st_dev, st.st_ino + 1, st.st_rdev));
        EXPECT_FALSE(plat::onConsole(null.get()));  // this process is of another session
        leader.release();
        EXPECT_FALSE(plat::console());
    }

    // A name that leads to no character device names no console.
    const std::string plain = root.path("/tmp/console");
    std::ofstream(plain) << "not a device\n";
    const struct {
        const char* what;
        std::string target;
    } none[] = {{"a plain file", plain},
                {"a folder", root.path("/tmp")},
                {"nothing", root.path("/tmp/gone")}};
    for (const auto& c : none) {
        SCOPED_TRACE(c.what);
        fs::remove(name);
        fs::create_symlink(c.target, name);
        ConsoleLeader leader(anchor, null.get(), zero.get());
        EXPECT_FALSE(leader.inSession);
        EXPECT_FALSE(plat::console());
    }
    // A plain file descriptor is never on the console.
    fs::remove(name);
    fs::create_symlink("/dev/null", name);
    plat::Fd file(::open(plain.c_str(), O_RDONLY | O_CLOEXEC));
    ConsoleLeader leader(anchor, null.get(), file.get());
    EXPECT_TRUE(leader.inSession);
}

// On the board the console is the kernel's device 5:1, whatever file.
TEST(Console, OnTheBoardItIsTheDeviceNumber) {
    testsupport::RootEnv board(std::nullopt);
    auto c = plat::console();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->device, makedev(5, 1));
    EXPECT_FALSE(c->fileSystem);
    EXPECT_TRUE(plat::consoleFile(*c, 1, 2, makedev(5, 1)));
    EXPECT_FALSE(c->session);
}

}  // namespace
