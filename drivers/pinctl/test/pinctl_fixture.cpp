/*
 * Gives the test program one temporary root and hands out its segment and peer processes. A global
 * environment creates the root before the first test and removes it with its segment after the
 * last. Peers are forked and executed with the root in their environment, so they reach the same
 * segment through its key file.
 */
#include "pinctl_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/i2c_expander_model.h"
#include "platform/sysfs.h"

namespace fs = std::filesystem;

namespace pinctl_test {

namespace {

std::unique_ptr<SegmentRoot> gRootDir;
std::optional<testsupport::RootEnv> gRootEnv;
std::string gRoot;

class RootEnvironment : public ::testing::Environment {
   public:
    void SetUp() override {
        gRootDir = std::make_unique<SegmentRoot>();
        ASSERT_TRUE(gRootDir->ok());
        gRoot = gRootDir->path();
        gRootEnv.emplace(gRoot);
        ASSERT_TRUE(plat::gpioSimTreeCreate());
        ASSERT_TRUE(plat::expander_model::create());
    }
    void TearDown() override {
        gRootDir.reset();
        gRootEnv.reset();
    }
};

// Registered during static initialization, before the tests run. The framework owns and deletes
// the environment, so this pointer must not be deleted.
[[maybe_unused]] auto* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new RootEnvironment);

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    return s;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& root, int outFd, int errFd,
            int inFd = -1) {
    pid_t pid = fork();
    // The parent leaves here, also with -1 when the fork failed; the rest runs in the child. A
    // descriptor of -1 leaves that stream inherited, and dup2 clears close-on-exec on the copies,
    // so they survive the exec.
    if (pid != 0) return pid;
    setenv("ZELV_ROOT", root.c_str(), 1);
    if (inFd >= 0) dup2(inFd, 0);
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    std::vector<char*> argv{const_cast<char*>(PINCTL_PEER)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PINCTL_PEER, argv.data());
    // Reached when the exec failed. _exit skips the exit handlers and buffered output copied from
    // the test program.
    _exit(127);
}

}  // namespace

SegmentRoot::SegmentRoot(bool withKeyFile) : dir_("pinctl-test"), ok_(dir_.ok()) {
    if (ok_ && withKeyFile) {
        ok_ = dir_.makeDirs({"/usr/lib"});
        std::ofstream(dir_.path(pinctl::kShmKeyPath)).put('\0');
    }
}

// The key comes from the key file, so the segment must be removed before the folder; dir_ is
// destroyed after this body. Size 0 without a create flag only looks a segment up.
SegmentRoot::~SegmentRoot() {
    if (!dir_.ok()) return;
    key_t key = ftok(dir_.path(pinctl::kShmKeyPath).c_str(), pinctl::kShmProjectId);
    if (key != -1) {
        int id = shmget(key, 0, 0);
        if (id != -1) shmctl(id, IPC_RMID, nullptr);
    }
}

const std::string& programRoot() {
    return gRoot;
}

pinctl::ShmSegment* seg() {
    // The library hands out the address of the EEPROM image inside the segment; stepping back by
    // its offset gives the start.
    return reinterpret_cast<pinctl::ShmSegment*>(get_shm_eepromp() - pinctl::kEepromImageOffset);
}

PeerResult runPeer(const std::vector<std::string>& args, const std::string& root) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {-1, "", "pipe"};
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {-1, "", "pipe"};
    }
    pid_t pid = spawn(args, root, out[1], err[1]);
    // The parent's write ends must be closed, or readAll would never see the end of the file.
    close(out[1]);
    close(err[1]);
    PeerResult r{-1, readAll(out[0]), readAll(err[0])};
    close(out[0]);
    close(err[0]);
    r.exitCode = pid > 0 ? waitPeer(pid) : -1;
    return r;
}

pid_t startPeer(const std::vector<std::string>& args) {
    return spawn(args, gRoot, -1, -1);
}

int waitPeer(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PipedPeer startPipedPeer(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return {-1, -1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return {-1, -1, -1};
    }
    pid_t pid = spawn(args, gRoot, out[1], -1, in[0]);
    close(in[0]);
    close(out[1]);
    return {pid, in[1], out[0]};
}

std::string readLine(int fd) {
    std::string line;
    char c;
    // Reading single bytes leaves what follows the line end in the pipe for the next call.
    while (read(fd, &c, 1) == 1) {
        line += c;
        if (c == '\n') break;
    }
    return line;
}

void PinctlTest::SetUp() {
    pinctl::ShmSegment* s = seg();
    // The segment outlives each test, so its bytes are cleared by hand. The lock and its ready
    // word are left alone, since they are set up just once.
    std::memset(&s->pins, 0, sizeof s->pins);
    std::memset(s->written, 0, sizeof s->written);
    ASSERT_TRUE(plat::expander_model::create());
}

}  // namespace pinctl_test
