// The module gateway as the line-card daemon meets it: a read answered from
// vorn_module's module database over the datagram endpoint, beside a raw
// datagram echo on the same socket type in the same run; and the gateway's
// CPU use while idle with ten modules, beside a bare 1 ms sleep loop.
// boardsim and vorn_module run under a private temporary root; they, the
// root and the shared segment go at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baseline.h"
#include "modmsg/endpoint.h"
#include "modmsg/frame.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "procstat.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 10;
constexpr int kIdleWindowMs = 2000;  // CPU use is measured over this window

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    return sa;
}

// CPU time (user + system) of a process in clock ticks, -1 when unknown.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The simulated hub chassis with ten modules and the gateway serving them,
// and the line-card daemon's datagram socket /tmp/ZelvClnt.
class Gateway {
   public:
    bool up(std::string& why) {
        char tmpl[] = "/tmp/zelv-bench-gw-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail(why, "mkdtemp");
        root_ = tmpl;
        for (const char* d : {"/tmp", "/var/run", "/var/log", "/dev", "/usr/lib", "/out"})
            fs::create_directories(root_ + d);
        std::ofstream(root_ + pinctl::kShmKeyPath).put('\0');
        const std::string build = ZELV_BUILD_DIR;
        const std::string image = root_ + plat::kEepromWindowPath;
        if (bench::runUnder({build + "/sim/eeimage", image, "VORN"}, root_) != 0)
            return fail(why, "eeimage failed");
        if (bench::runUnder({build + "/eeprom_service/eeinit"}, root_) != 0)
            return fail(why, "eeinit failed");
        board_ = bench::spawnUnder({build + "/sim/boardsim/boardsim", "-t", "VORN"}, root_);
        const std::string ctl = build + "/sim/boardsim/boardctl";
        for (int s = 1; s <= kSlots; ++s) {
            const std::vector<std::string> plug{ctl, "plug", std::to_string(s), "VA-EDFA17"};
            if (!bench::pollUntil([&] { return bench::runUnder(plug, root_) == 0; }, 5000))
                return fail(why, "boardsim does not take the modules");
        }
        gateway_ = bench::spawnUnder({build + "/board/p1010/board/vorn_module"}, root_);
        if (!openClient()) return fail(why, "cannot bind /tmp/ZelvClnt");
        // Up once the value lists of all slots have come in.
        auto allAnswer = [&] {
            for (int s = 1; s <= kSlots; ++s)
                if (!readValue(s)) return false;
            return true;
        };
        if (!bench::pollUntil(allAnswer, 30000))
            return fail(why, "vorn_module does not answer from its database");
        return true;
    }

    // One read of the module temperature of a slot, answered with data.
    // Answers are matched by their sequence number: a late answer to an
    // earlier request is dropped.
    bool readValue(int slot) {
        _MsgBuf f{};
        const uint16_t addr = uint16_t(slot << 12 | slot << 8 | 0x00E0);
        const uint16_t seq = ++sequence_;
        const size_t n =
            msgComposeFrame(f, MsgAddress{addr}, seq, kMsgTypeCommand, 9, kMsgCmdGet, nullptr, 0);
        if (::sendto(client_, f.bytes(), n, 0, reinterpret_cast<const sockaddr*>(&server_),
                     sizeof server_) != (ssize_t)n)
            return false;
        for (;;) {
            pollfd p{client_, POLLIN, 0};
            if (::poll(&p, 1, 500) != 1) return false;
            _MsgBuf a{};
            ssize_t got = ::recv(client_, a.bytes(), sizeof a, 0);
            if (got < (ssize_t)kMsgHeaderSize || !msgFrameValid(a)) return false;
            if (a.sequence() != seq) continue;
            return a.command() == kMsgCmdGet && a.payloadLength() > 1;
        }
    }

    pid_t gatewayPid() const { return gateway_; }

    ~Gateway() {
        if (client_ >= 0) ::close(client_);
        bench::stopChild(gateway_);
        bench::stopChild(board_);
        if (root_.empty()) return;
        key_t key = ::ftok((root_ + pinctl::kShmKeyPath).c_str(), pinctl::kShmProjectId);
        int id = key == -1 ? -1 : ::shmget(key, 0, 0);
        if (id >= 0) ::shmctl(id, IPC_RMID, nullptr);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

   private:
    static bool fail(std::string& why, const char* what) {
        why = what;
        return false;
    }
    bool openClient() {
        client_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const std::string path = root_ + kEndpointClientPath;
        sockaddr_un own = unixAddress(path);
        server_ = unixAddress(root_ + kEndpointPath);
        return client_ >= 0 && ::bind(client_, reinterpret_cast<sockaddr*>(&own), sizeof own) == 0;
    }

    std::string root_;
    pid_t board_ = -1;
    pid_t gateway_ = -1;
    int client_ = -1;
    uint16_t sequence_ = 0;
    sockaddr_un server_{};
};

// One chassis for all runs of the benchmarks (its start takes seconds);
// nullptr when it cannot start, with the reason in why.
Gateway* sharedGateway(std::string& why) {
    static std::string reason;
    static std::unique_ptr<Gateway> gw = [] {
        auto g = std::make_unique<Gateway>();
        if (!g->up(reason)) g.reset();
        return g;
    }();
    why = reason;
    return gw.get();
}

// A child that echoes every datagram of a local datagram socket pair.
class DatagramEcho {
   public:
    DatagramEcho() {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(sv[0]);
            char buf[kMsgFrameMax];
            for (ssize_t n; (n = ::recv(sv[1], buf, sizeof buf, 0)) > 0;)
                if (::send(sv[1], buf, size_t(n), 0) != n) break;
            ::_exit(0);
        }
        ::close(sv[1]);
        fd_ = sv[0];
    }
    ~DatagramEcho() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        bench::stopChild(pid_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0 && pid_ > 0; }
    // One round trip of a request-sized datagram.
    bool roundTrip() {
        char buf[kMsgFrameMax] = {};
        return ::send(fd_, buf, kMsgHeaderSize, 0) == (ssize_t)kMsgHeaderSize &&
               ::recv(fd_, buf, sizeof buf, 0) > 0;
    }

   private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

void BM_GatewayDatabaseRead(benchmark::State& state) {
    std::string why;
    Gateway* gw = sharedGateway(why);
    DatagramEcho echo;
    if (!gw || !echo.ok()) {
        state.SkipWithError(gw ? "cannot start the echo child" : why.c_str());
        return;
    }
    int slot = 0;
    bench::runInterleaved(
        state, [&] { return gw->readValue(1 + slot++ % kSlots); }, [&] { return echo.roundTrip(); },
        "raw local datagram echo");
}
BENCHMARK(BM_GatewayDatabaseRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A child that only sleeps to the next 1 ms deadline, as the main loop does.
pid_t sleepLoop() {
    pid_t p = ::fork();
    if (p == 0) {
        timespec next;
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (;;) {
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    return p;
}

void BM_GatewayIdleCpu(benchmark::State& state) {
    std::string why;
    Gateway* gw = sharedGateway(why);
    if (!gw) {
        state.SkipWithError(why.c_str());
        return;
    }
    pid_t base = sleepLoop();
    const double tick = double(::sysconf(_SC_CLK_TCK));
    double gwPct = 0, basePct = 0;
    for (auto _ : state) {
        const long g0 = cpuTicks(gw->gatewayPid()), b0 = cpuTicks(base);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWindowMs));  // the window
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const long g1 = cpuTicks(gw->gatewayPid()), b1 = cpuTicks(base);
        if (g0 < 0 || g1 < 0 || b0 < 0 || b1 < 0) {
            state.SkipWithError("cannot read the CPU times");
            break;
        }
        gwPct = 100.0 * double(g1 - g0) / tick / secs;
        basePct = 100.0 * double(b1 - b0) / tick / secs;
        state.SetIterationTime(secs);
    }
    bench::stopChild(base);
    state.counters["gateway_cpu_pct"] = gwPct;
    state.counters["baseline_cpu_pct"] = basePct;
    state.SetLabel("baseline: a bare 1 ms deadline sleep loop");
}
BENCHMARK(BM_GatewayIdleCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

constexpr int kTickWindowMs = 3000;

// A child that spins, for load.
pid_t spinner() {
    pid_t p = ::fork();
    if (p == 0) {
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
    }
    return p;
}

// The gateway's 10 ms tick while its endpoint is kept busy by a reader of
// module values and every core runs a spinning process. The tick thread is
// the second thread the gateway makes (after the main thread; then the
// polling and the endpoint threads); each tick ends in one absolute sleep,
// so its calls of clock_nanosleep (counted by a kernel tracepoint) are its
// ticks. Beside it, under the same load in the same window, a bare 10 ms
// absolute sleep loop counting its passes. The voluntary context switches
// of both are shown too (a sleep whose deadline has passed makes none).
void BM_GatewayTickUnderLoad(benchmark::State& state) {
    std::string why;
    Gateway* gw = sharedGateway(why);
    if (!gw) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::vector<pid_t> tasks = bench::taskIds(gw->gatewayPid());
    if (tasks.size() < 4) {
        state.SkipWithError("the gateway's threads are not all there");
        return;
    }
    const pid_t tick = tasks[1];
    const int counter = bench::countSleepsOf(tick);
    if (counter < 0) {
        state.SkipWithError("no tracepoint for clock_nanosleep (perf_event_open)");
        return;
    }
    auto* passes = static_cast<std::atomic<uint64_t>*>(
        ::mmap(nullptr, sizeof(std::atomic<uint64_t>), PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (passes == MAP_FAILED) {
        state.SkipWithError("mmap");
        return;
    }
    new (passes) std::atomic<uint64_t>(0);
    pid_t base = ::fork();
    if (base == 0) {
        timespec next;
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (;;) {
            next.tv_nsec += 10000000L;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            passes->fetch_add(1);
        }
    }
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<pid_t> load;
    for (long i = 0; i < cores; ++i) load.push_back(spinner());
    std::atomic<bool> reading{true};
    std::atomic<uint64_t> reads{0};
    std::thread reader([&] {
        for (int slot = 0; reading.load(); ++slot)
            if (gw->readValue(1 + slot % kSlots)) reads++;
    });
    double ticks = 0, tickSwitches = 0, baseTicks = 0, baseSwitches = 0, readsPerS = 0;
    for (auto _ : state) {
        const bench::ProcCost t0 = bench::taskCost(gw->gatewayPid(), tick);
        const bench::ProcCost b0 = bench::procCost(base);
        const uint64_t p0 = passes->load(), r0 = reads.load(), k0 = bench::sleepsCounted(counter);
        const auto c0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickWindowMs));  // the window
        const double secs = std::chrono::duration<double>(Clock::now() - c0).count();
        const uint64_t k1 = bench::sleepsCounted(counter);
        const bench::ProcCost t1 = bench::taskCost(gw->gatewayPid(), tick);
        const bench::ProcCost b1 = bench::procCost(base);
        ticks = double(k1 - k0) / secs;
        tickSwitches = double(t1.voluntary - t0.voluntary) / secs;
        baseTicks = double(passes->load() - p0) / secs;
        baseSwitches = double(b1.voluntary - b0.voluntary) / secs;
        readsPerS = double(reads.load() - r0) / secs;
        state.SetIterationTime(secs);
    }
    reading = false;
    reader.join();
    for (pid_t& p : load) bench::stopChild(p);
    bench::stopChild(base);
    ::munmap(passes, sizeof *passes);
    ::close(counter);
    state.counters["ticks_per_s"] = ticks;
    state.counters["tick_switches_per_s"] = tickSwitches;
    state.counters["baseline_switches_per_s"] = baseSwitches;
    state.counters["baseline_passes_per_s"] = baseTicks;
    state.counters["endpoint_reads_per_s"] = readsPerS;
    state.counters["spinners"] = double(cores);
    state.SetLabel("baseline: a bare 10 ms absolute sleep loop under the same load");
}
BENCHMARK(BM_GatewayTickUnderLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
