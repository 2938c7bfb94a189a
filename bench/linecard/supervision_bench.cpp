// The line-card daemon's supervision on a full hub chassis: one pass of
// lcSuperviseCycle over ten identified cards while the alarm line is
// active and every card holds one pending alarm group, through the real
// module link to vorn_module and boardsim; beside it, in the same run, as
// many raw exchanges on the same link (a command frame sent to the
// gateway's endpoint and its answer read, nothing else). The count of a
// pass's exchanges is taken once through a counting relay in front of the
// endpoint. boardsim and vorn_module run under a private temporary root;
// the probes are fixed (every card present, the line active).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "baseline.h"
#include "control.h"
#include "device/eeprom.h"
#include "lc.h"
#include "modmsg/endpoint.h"
#include "modmsg/frame.h"
#include "msg/msgq.h"
#include "pinctl/segment.h"
#include "platform/eeprom_window.h"
#include "platform/root.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 10;

// Builds the address for the socket calls below. A path longer than sun_path (108 bytes on Linux)
// would be cut without an error, so the root has to stay short; the one made in up() takes 26
// characters.
sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    return sa;
}

// Owns the private root, the two child programs, the named semaphore and the link socket from up()
// until the destructor. It works through process-wide state (socket_fd, sem_ipc, lcProbes, bdInfo,
// ZELV_ROOT), so two live objects would disturb each other. A failed up() leaves things half
// built, and the destructor copes with that.
class Supervision {
   public:
    bool up(std::string& why) {
        char tmpl[] = "/tmp/zelv-bench-sup-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail(why, "mkdtemp");
        root_ = tmpl;
        for (const char* d : {"/tmp", "/var/run", "/var/log", "/dev", "/usr/lib", "/out"})
            fs::create_directories(root_ + d);
        // ftok() needs an existing file, so the key file is made before any program that could
        // derive a segment key from it.
        std::ofstream(root_ + pinctl::kShmKeyPath).put('\0');
        const std::string build = ZELV_BUILD_DIR;
        if (bench::runUnder({build + "/sim/eeimage", root_ + plat::kEepromWindowPath, "VORN"},
                            root_) != 0 ||
            bench::runUnder({build + "/eeprom_service/eeinit"}, root_) != 0)
            return fail(why, "eeimage or eeinit failed");
        // boardsim must answer a ping before the modules are plugged, because each control request
        // below counts as a failure unless its answer begins with OK.
        board_ = bench::spawnUnder({build + "/sim/boardsim/boardsim", "-t", "VORN"}, root_);
        std::string a;
        if (!bench::pollUntil([&] { return boardsim::controlRequest(root_, "ping", a); }))
            return fail(why, "boardsim does not answer");
        for (int s = 1; s <= kSlots; ++s) {
            if (!ctl("plug " + std::to_string(s) + " VA-EDFA17") ||
                !ctl("set " + std::to_string(s) + " 20 MinorHi"))
                return fail(why, "boardsim does not take the modules");
        }
        gateway_ = bench::spawnUnder({build + "/board/p1010/board/vorn_module"}, root_);

        // This process is the line-card daemon of the root.
        ::setenv("ZELV_ROOT", root_.c_str(), 1);
        // Changing ZELV_ROOT is followed by a reload here and in the destructor, so that the
        // platform layer's paths follow the new value. It comes before the socket and the queue
        // are made, since those belong under this root.
        plat::rootReload();
        // Semaphore names are global to the machine and not tied to the root; the process id keeps
        // simultaneous runs apart.
        sem_ = "/zelv-bench-sup-" + std::to_string(::getpid());
        eepromSemNameForTest(sem_.c_str());
        if (sem_init(&sem_ipc, 0, 1) != 0) return fail(why, "sem_init");
        socket_fd = open_socket(kModClientPath);
        if (socket_fd < 0) return fail(why, "cannot bind the module link");
        if (ZVsrvrCommInit() != 0) return fail(why, "cannot make the server queue");
        // Channels count from 0 here while slots count from 1: channels 0 to 9 answer present, and
        // channel 10 gets -1.
        lcProbes.presence = [](int, const UserInfo& u) { return u.channel < kSlots ? 0 : -1; };
        lcProbes.supplyAlarm = [](int, const UserInfo&) { return 0; };
        lcProbes.fanAlarm = [](int, const UserInfo&) { return 0; };
        lcProbes.alarmLine = [](int, const UserInfo&) { return 1; };
        lcProbes.localBits = [](int, int) { return 0; };
        lcProbes.hwVersion = [](int, uint8_t* v) {
            *v = 1;
            return 0;
        };
        lcConfigure(kSlots, 2, 4);
        lcSetDevHandle(rtcInit());
        lcStartFill();
        // Every card identified (its answers in the gateway's database).
        auto identified = [&] {
            // Each poll runs a whole supervision cycle, because it is the cycles that fill bdInfo.
            // One card with a zero in element 3 of its serial or model keeps the wait going, up to
            // 30 seconds for all ten.
            lcSuperviseCycle();
            drainNotifications();
            for (int s = 1; s <= kSlots; ++s)
                if (bdInfo[s].serialRead[3] == 0 || bdInfo[s].modelRead[3] == 0) return false;
            return true;
        };
        if (!bench::pollUntil(identified, 30000)) return fail(why, "the cards are not identified");
        return true;
    }

    // Every card raises its LaserTemp group again (outside the timing).
    bool raise() {
        for (int s = 1; s <= kSlots; ++s)
            if (!ctl("alarm " + std::to_string(s) + " 1")) return false;
        return true;
    }
    // Emptying the queue is part of the timed pass. Without it, notifications would pile up from
    // one pass to the next.
    void pass() {
        lcSuperviseCycle();
        drainNotifications();
    }

    // Exchanges of one pass, counted by a relay in front of the endpoint.
    int countExchanges() {
        // Renaming moves only the name: the gateway's bound socket stays open and can be reached
        // under the ".gw" path, which frees the original name for the relay. The name is put back
        // on the failure path below and again after the count.
        const std::string endpoint = root_ + kEndpointPath, moved = endpoint + ".gw";
        if (::rename(endpoint.c_str(), moved.c_str()) != 0) return -1;
        int relay = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un at = unixAddress(endpoint), gw = unixAddress(moved);
        if (relay < 0 || ::bind(relay, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            ::rename(moved.c_str(), endpoint.c_str());
            return -1;
        }
        std::atomic<bool> stop{false};
        std::atomic<int> count{0};
        std::thread t([&] {
            sockaddr_un client = unixAddress(root_ + kEndpointClientPath);
            uint8_t buf[kMsgFrameMax];
            while (!stop) {
                pollfd p{relay, POLLIN, 0};
                // The 50 ms timeout lets the thread notice stop when no frame arrives; a blocking
                // read could hold up the join for good.
                if (::poll(&p, 1, 50) != 1) continue;
                sockaddr_un from{};
                socklen_t len = sizeof from;
                ssize_t n =
                    ::recvfrom(relay, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) continue;
                const bool fromGateway = std::string(from.sun_path) == moved;
                if (!fromGateway) ++count;
                const sockaddr_un& to = fromGateway ? client : gw;
                ::sendto(relay, buf, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
            }
        });
        raise();
        pass();
        stop = true;
        t.join();
        ::close(relay);
        ::unlink(endpoint.c_str());
        ::rename(moved.c_str(), endpoint.c_str());
        return count;
    }

    // One raw exchange on the link: the module temperature of a slot.
    bool rawExchange(int slot) {
        // The sequence number is increased before use, so the first frame carries 1, and after
        // 65535 it wraps to 0. It is what pairs an answer with its request.
        _MsgBuf f{};
        const uint16_t seq = ++sequence_;
        const size_t n = msgComposeFrame(f, MsgAddress{lcModAddress(4, slot)}, seq, kMsgTypeCommand,
                                         9, kMsgCmdGet, nullptr, 0);
        sockaddr_un to = unixAddress(root_ + kEndpointPath);
        if (::sendto(socket_fd, f.bytes(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
            (ssize_t)n)
            return false;
        // Frames with another sequence number, such as a late answer, are dropped and the wait
        // goes on. The 500 ms limit starts anew for each frame; silence or a datagram shorter than
        // the header ends the exchange as failed.
        for (;;) {
            pollfd p{socket_fd, POLLIN, 0};
            if (::poll(&p, 1, 500) != 1) return false;
            _MsgBuf a{};
            if (::recv(socket_fd, a.bytes(), sizeof a, 0) < (ssize_t)kMsgHeaderSize) return false;
            if (a.sequence() == seq) return true;
        }
    }

    ~Supervision() {
        if (socket_fd >= 0) ::close(socket_fd);
        socket_fd = -1;
        bench::stopChild(gateway_);
        bench::stopChild(board_);
        if (root_.empty()) return;
        // ftok() reads the key files, so the segment and the queue are removed before the root is
        // deleted. They are kernel objects and would outlive both the files and this process.
        // Shared memory and queues have separate key spaces, hence both lookups for each key; one
        // that finds nothing is skipped.
        for (auto [f, id] : {std::pair{pinctl::kShmKeyPath, pinctl::kShmProjectId},
                             std::pair{kServerKeyFile, kQueueProjId}}) {
            key_t k = ::ftok((root_ + f).c_str(), id);
            if (k == -1) continue;
            if (int id = ::shmget(k, 0, 0); id >= 0) ::shmctl(id, IPC_RMID, nullptr);
            if (int id = ::msgget(k, 0); id >= 0) ::msgctl(id, IPC_RMID, nullptr);
        }
        if (!sem_.empty()) sem_unlink(sem_.c_str());
        ::unsetenv("ZELV_ROOT");
        plat::rootReload();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

   private:
    static bool fail(std::string& why, const char* what) {
        why = what;
        return false;
    }
    bool ctl(const std::string& command) {
        std::string a;
        return boardsim::controlRequest(root_, command, a) && a.rfind("OK", 0) == 0;
    }
    static void drainNotifications() {
        // Runs until ZVrecv returns zero; the messages themselves are not looked at.
        while (ZVrecv(1)) {
        }
    }
    std::string root_, sem_;
    pid_t board_ = -1, gateway_ = -1;
    uint16_t sequence_ = 0;
};

// The set-up runs once per process. If it fails, the object is destroyed at once, and later calls
// return null with the same stored reason instead of trying again.
Supervision* sharedSupervision(std::string& why) {
    static std::string reason;
    static std::unique_ptr<Supervision> s = [] {
        auto p = std::make_unique<Supervision>();
        if (!p->up(reason)) p.reset();
        return p;
    }();
    why = reason;
    return s.get();
}

void BM_SupervisionPassOfAFullChassis(benchmark::State& state) {
    std::string why;
    Supervision* s = sharedSupervision(why);
    if (!s) {
        state.SkipWithError(why.c_str());
        return;
    }
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the relay run to the first call.
    static const int exchanges = s->countExchanges();
    if (exchanges <= 0) {
        state.SkipWithError("cannot count the exchanges of a pass");
        return;
    }
    double passNs = 0, rawNs = 0;
    for (auto _ : state) {
        if (!s->raise()) {
            state.SkipWithError("boardsim does not raise the alarms");
            break;
        }
        auto t0 = Clock::now();
        s->pass();
        auto t1 = Clock::now();
        bool ok = true;
        // The call stands before "&& ok", so the remaining exchanges still run after a failure.
        // Slots go round in turn: i = 0 asks slot 1, i = 9 slot 10, i = 10 slot 1 again.
        for (int i = 0; i < exchanges; ++i) ok = s->rawExchange(1 + i % kSlots) && ok;
        auto t2 = Clock::now();
        if (!ok) {
            state.SkipWithError("a raw exchange failed");
            break;
        }
        const double pass = std::chrono::duration<double, std::nano>(t1 - t0).count();
        passNs += pass;
        rawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        // Only the pass is reported as iteration time, converted from nanoseconds to seconds;
        // raising the alarms and the raw exchanges stay out of it.
        state.SetIterationTime(pass * 1e-9);
    }
    if (state.error_occurred() || state.iterations() == 0) return;
    state.counters["exchanges"] = exchanges;
    state.counters["baseline_ns"] = rawNs / double(state.iterations());
    // Ratio of the two sums over all iterations: 30 ms of passes against 20 ms of raw exchanges
    // gives 1.5.
    state.counters["x_baseline"] = rawNs > 0 ? passNs / rawNs : 0;
    state.SetLabel("baseline: as many raw exchanges on the module link");
}
BENCHMARK(BM_SupervisionPassOfAFullChassis)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
