// Test support: a temporary root per test program, the segment of this
// process, the expander model reset before each test, and a second process.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "pinctl/pinctl.h"
#include "testsupport/temp_root.h"

namespace pinctl_test {

// A new root folder, with the library's key file when asked; the root's
// segment (when there is one) and the folder go with the object.
class SegmentRoot {
   public:
    explicit SegmentRoot(bool withKeyFile = true);
    ~SegmentRoot();
    SegmentRoot(const SegmentRoot&) = delete;
    SegmentRoot& operator=(const SegmentRoot&) = delete;
    bool ok() const { return ok_; }
    const std::string& path() const { return dir_.path(); }

   private:
    testsupport::TempDir dir_;
    bool ok_;
};
// The root of this test program (ZELV_ROOT points at it).
const std::string& programRoot();

// This process's segment.
pinctl::ShmSegment* seg();

// The peer program run to its end under a root.
struct PeerResult {
    int exitCode;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};
PeerResult runPeer(const std::vector<std::string>& args, const std::string& root = programRoot());
// Starts the peer without waiting; waitPeer gives its exit code.
pid_t startPeer(const std::vector<std::string>& args);
int waitPeer(pid_t pid);

// A peer with a pipe to its stdin and one from its stdout.
struct PipedPeer {
    pid_t pid;
    int in;   // write end: the peer's stdin
    int out;  // read end: the peer's stdout
};
PipedPeer startPipedPeer(const std::vector<std::string>& args);
// One line from the peer (with its line end), "" at end of file.
std::string readLine(int fd);

// Each test starts with zeroed shadows and written bytes and with a fresh
// expander model (power-on state, empty exchange log).
class PinctlTest : public ::testing::Test {
   protected:
    void SetUp() override;
};

}  // namespace pinctl_test
