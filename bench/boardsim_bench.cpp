// The simulated module bus as the gateway uses it: one module exchange
// through the i2c-dev layer to boardsim (the command frame written, the
// answer read in its three pieces), and a single transfer. Beside each, in
// the same run, the same number of raw sequenced-packet round trips to an
// echoing child process: the floor that the simulated bus stands on.
// boardsim runs under a private temporary root; it and the root go at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "baseline.h"
#include "modmsg/frame.h"
#include "platform/i2c.h"
#include "platform/root.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;

// The board and its root, and ZELV_ROOT set in this process while it lives.
class Board {
   public:
    bool up() {
        char tmpl[] = "/tmp/zelv-bench-board-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        root_ = tmpl;
        const std::string exe = std::string(ZELV_BUILD_DIR) + "/sim/boardsim/boardsim";
        const std::string ctl = std::string(ZELV_BUILD_DIR) + "/sim/boardsim/boardctl";
        // This process reaches the simulated bus of the root itself.
        ::setenv("ZELV_ROOT", root_.c_str(), 1);
        plat::rootReload();
        pid_ = bench::spawnUnder({exe, "-t", "VORN"}, root_);
        if (pid_ < 0) return false;
        return bench::pollUntil([&] {
            return bench::runUnder({ctl, "plug", "3", "VA-EDFA17"}, root_) == 0;
        });
    }
    ~Board() {
        bench::stopChild(pid_);
        ::unsetenv("ZELV_ROOT");
        plat::rootReload();
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

   private:
    std::string root_;
    pid_t pid_ = -1;
};

// A child that echoes every packet of a sequenced-packet socket pair.
class Echo {
   public:
    Echo() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(sv[0]);
            char buf[600];
            for (ssize_t n; (n = ::recv(sv[1], buf, sizeof buf, 0)) > 0;)
                if (::send(sv[1], buf, size_t(n), MSG_NOSIGNAL) != n) break;
            ::_exit(0);
        }
        ::close(sv[1]);
        fd_ = sv[0];
    }
    ~Echo() {
        if (fd_ >= 0) ::close(fd_);  // the child ends on the closed pair
        if (pid_ > 0) {
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }
    bool ok() const { return fd_ >= 0 && pid_ > 0; }
    // count round trips of a packet of the given size.
    bool roundTrips(int count, size_t size) {
        char buf[600] = {};
        for (int i = 0; i < count; ++i)
            if (::send(fd_, buf, size, MSG_NOSIGNAL) != (ssize_t)size ||
                ::recv(fd_, buf, sizeof buf, 0) != (ssize_t)size)
                return false;
        return true;
    }

   private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

// The gateway's inventory request to slot 3, as written on the bus.
std::vector<uint8_t> inventoryRequest() {
    _MsgBuf f{};
    const uint8_t payload[] = {1, 3};
    size_t n = msgComposeFrame(f, MsgAddress::make(1, 0, kMsgChanBus, kMsgKindGateway), 0,
                               kMsgTypeCommand, 37, kMsgCmdGet, payload, sizeof payload);
    return std::vector<uint8_t>(f.bytes(), f.bytes() + n);
}

// One exchange: write, then the answer's length bytes and body.
bool exchange(plat::I2cDev& bus, const std::vector<uint8_t>& rq) {
    uint8_t buf[kMsgFrameMax];
    if (bus.write(rq.data(), rq.size()) != (ssize_t)rq.size()) return false;
    if (bus.read(buf, 1) != 1 || bus.read(buf + 1, 1) != 1) return false;
    size_t len = size_t(buf[0]) << 8 | buf[1];
    return len >= kMsgLengthMin && len <= kMsgLengthMax && bus.read(buf + 2, len) == (ssize_t)len;
}

void BM_ModuleBusExchange(benchmark::State& state) {
    Board board;
    Echo echo;
    if (!board.up() || !echo.ok()) {
        state.SkipWithError("cannot start boardsim or the echo child");
        return;
    }
    plat::I2cDev bus("/dev/i2c-1");
    if (!bus.isOpen() || bus.setSlave(3) != 0) {
        state.SkipWithError("cannot open the simulated bus 1");
        return;
    }
    const std::vector<uint8_t> rq = inventoryRequest();
    bench::runInterleaved(
        state, [&] { return exchange(bus, rq); }, [&] { return echo.roundTrips(4, 24); },
        "4 raw seqpacket round trips");
}
BENCHMARK(BM_ModuleBusExchange)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ModuleBusTransfer(benchmark::State& state) {
    Board board;
    Echo echo;
    if (!board.up() || !echo.ok()) {
        state.SkipWithError("cannot start boardsim or the echo child");
        return;
    }
    plat::I2cDev bus("/dev/i2c-1");
    if (!bus.isOpen() || bus.setSlave(3) != 0) {
        state.SkipWithError("cannot open the simulated bus 1");
        return;
    }
    const std::vector<uint8_t> rq = inventoryRequest();
    bench::runInterleaved(
        state, [&] { return bus.write(rq.data(), rq.size()) == (ssize_t)rq.size(); },
        [&] { return echo.roundTrips(1, rq.size() + 4); }, "1 raw seqpacket round trip");
}
BENCHMARK(BM_ModuleBusTransfer)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
