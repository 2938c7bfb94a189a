// The road of one request, end to end: this process plays a craft session
// ("clnt" and its pid) and asks for an attribute of the module in slot 3 of
// a virtual Ondessa chassis started by the launcher; the request goes to the server,
// is forwarded to lc-morv, travels as a module frame to the board's
// datagram peer and back, and returns through the server. "TestPoint" has
// no cached value, so every request reaches the module endpoint.
// On a single-unit chassis (SOLO) the request goes to lc-solo, which writes
// the frame to the module serial port, where the board's module answers
// at the port's speed; "EEprom get" has no cache.
//
// Beside it, in the same run and taking turns with it, the raw chain of the
// same hops between forked relays: four message-queue hops and one datagram
// round trip (on SOLO one pseudo-terminal echo), texts and frames of the
// same sizes. Reported: requests per
// second, and the median latency of both (median_us, baseline_median_us,
// x_baseline the ratio of the medians).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One road: the chassis, its card, the attribute asked and how.
struct RoadCase {
    const char* type;
    const char* card;  // --card, or nullptr
    const char* label;
    const char* value;
    int slot, system;
    size_t frameRequest, frameAnswer;  // the module frames' sizes
    bool serial;                       // the module behind the serial port
};
// A read frame is the header only; the answer the text "0".
constexpr RoadCase kOndessaRoad{"Ondessa", "3=OR-PIN", "TestPoint", "", 3, 8, 14, 14 + 2, false};
// The EEPROM window: the offset and length in the frame, two bytes back.
constexpr RoadCase kSoloRoad{"SOLO", nullptr, "EEprom", "get 0 2", 1, 1, 14 + 10, 14 + 2, true};

// The name this process registers under: a craft session's.
std::string ownName() {
    return "clnt" + std::to_string(getpid());
}

std::string requestText(const RoadCase& c, int id) {
    ReqStruct r{};
    r.id = id;
    r.index = 1;
    r.slot = c.slot;
    r.system = c.system;
    std::snprintf(r.src, sizeof r.src, "%s", ownName().c_str());
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", c.label);
    std::snprintf(r.value, sizeof r.value, "%s", c.value);
    return createRequestStr(&r);
}

// A virtual chassis of the launcher under a private root in the build
// folder; the HTTP server in front of the web server is left out.
class RoadChassis {
   public:
    explicit RoadChassis(const RoadCase& c) : c_(c) {}
    bool up(std::string& why) {
        std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-road-XXXXXX";
        if (!mkdtemp(tmpl.data())) return fail(why, "mkdtemp");
        root_ = tmpl;
        std::string out = root_ + "/launcher.out";
        std::vector<std::string> args{std::string(ZELV_BUILD_DIR) + "/sim/launch/chassis",
                                      "start",
                                      "--no-namespace",
                                      "--type",
                                      c_.type,
                                      "--skip",
                                      "httpd",
                                      "--root",
                                      root_};
        if (c_.card) args.insert(args.end(), {"--card", c_.card});
        if (!spawn(args, out)) return fail(why, "cannot start the launcher");
        if (!bench::pollUntil(
                [&] { return bench::slurp(out).find("chassis up.") != std::string::npos; }, 60000))
            return fail(why, "the chassis did not come up (see launcher.out in the root)");
        return registerClient(why);
    }

    bool roundTrip(int id) {
        std::string text = requestText(c_, id);
        if (ZVsend(serverKey_, text.c_str(), 0) != 0) return false;
        CommMsg m;
        if (msgrcv(ownQ_, &m, sizeof m.text, 0, 0) < 0) return false;
        NotifyStruct n;
        if (parseResponseStr(m.text, &n) != 0 || n.id != id) return false;
        // The single unit's request that meets a supervision exchange (a
        // few every 30 s) is answered "NA" at once: it is not the road.
        return std::strcmp(n.value, "NA") != 0 || c_.serial;
    }

    ~RoadChassis() {
        bench::stopChild(pid_);  // the launcher started here stops its chassis
        if (ownQ_ >= 0) msgctl(ownQ_, IPC_RMID, nullptr);
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

   private:
    static bool fail(std::string& why, const char* what) {
        why = what;
        return false;
    }

    // Registers as a craft session; the server names the session's queue
    // by the registry slot of its answer ("/tmp/clnt<slot>").
    bool registerClient(std::string& why) {
        serverKey_ = bench::serverKeyUnder(root_);
        if (serverKey_ == -1) return fail(why, "queues");
        const std::string slot = bench::registerUnder(root_, ownName());
        if (slot.empty()) return fail(why, "registration refused");
        if (slot.size() > 9 || slot.find_first_not_of("0123456789") != slot.npos)
            return fail(why, "registration answer without a slot number");
        ownQ_ = bench::queueUnder(root_, ("/tmp/clnt" + slot).c_str());
        return ownQ_ >= 0 || fail(why, "own queue");
    }

    // The launcher makes its own root: it gets no ZELV_ROOT.
    bool spawn(const std::vector<std::string>& args, const std::string& outPath) {
        pid_ = bench::spawnUnder(args, "", outPath);
        return pid_ > 0;
    }

    const RoadCase& c_;
    std::string root_;
    pid_t pid_ = -1;
    key_t serverKey_ = -1;
    int ownQ_ = -1;
};

// The raw chain: client -q1-> relay (server) -q2-> relay (line-card
// daemon) -datagram-> echo (module endpoint) -datagram-> relay -q3-> relay
// -q4-> client; on the single unit the echo is the far end of a
// pseudo-terminal that the relay writes to and reads from.
class RawChain {
   public:
    explicit RawChain(const RoadCase& c) : c_(c) {}
    bool up() {
        for (int& q : q_) {
            q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
            if (q < 0) return false;
        }
        std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-chain-XXXXXX";
        if (!mkdtemp(tmpl.data())) return false;
        dir_ = tmpl;
        std::string text = requestText(c_, 1);
        msg_.type = MSG_TYPE_REQUEST;
        std::snprintf(msg_.text, sizeof msg_.text, "%s", text.c_str());
        len_ = std::strlen(msg_.text) + 1;
        if (c_.serial) {
            if (!openPty()) return false;
            return fork1([&] { serverRelay(); }) && fork1([&] { serialRelay(); }) &&
                   fork1([&] { serialEcho(); });
        }
        return fork1([&] { serverRelay(); }) && fork1([&] { lineCardRelay(); }) &&
               fork1([&] { moduleEcho(); });
    }
    bool roundTrip() {
        CommMsg back;
        return msgsnd(q_[0], &msg_, len_, 0) == 0 &&
               msgrcv(q_[3], &back, sizeof back.text, 0, 0) == (ssize_t)len_;
    }
    ~RawChain() {
        for (int q : q_)  // ends the relays' receives
            if (q >= 0) msgctl(q, IPC_RMID, nullptr);
        for (pid_t p : pids_) {
            kill(p, SIGTERM);  // the echo waits on its socket
            waitpid(p, nullptr, 0);
        }
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }

   private:
    sockaddr_un addr(const char* name) const {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", dir_.c_str(), name);
        return a;
    }
    int boundSocket(const char* name) const {
        int s = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a = addr(name);
        unlink(a.sun_path);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        return s;
    }
    bool fork1(const std::function<void()>& body) {
        pid_t p = fork();
        if (p < 0) return false;
        if (p == 0) {
            body();
            _exit(0);
        }
        pids_.push_back(p);
        return true;
    }
    void serverRelay() {
        CommMsg m;
        for (;;) {
            ssize_t n = msgrcv(q_[0], &m, sizeof m.text, 0, 0);
            if (n < 0 || msgsnd(q_[1], &m, (size_t)n, 0) != 0) return;
            n = msgrcv(q_[2], &m, sizeof m.text, 0, 0);
            if (n < 0 || msgsnd(q_[3], &m, (size_t)n, 0) != 0) return;
        }
    }
    void lineCardRelay() {
        int s = boundSocket("clnt");
        sockaddr_un peer = addr("srvr");
        CommMsg m;
        uint8_t frame[270] = {};
        for (;;) {
            ssize_t n = msgrcv(q_[1], &m, sizeof m.text, 0, 0);
            if (n < 0 || s < 0) return;
            while (sendto(s, frame, c_.frameRequest, 0, reinterpret_cast<sockaddr*>(&peer),
                          sizeof peer) < 0) {
                if (errno != ENOENT && errno != ECONNREFUSED) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // echo not bound yet
            }
            if (recv(s, frame, sizeof frame, 0) < 0 || msgsnd(q_[2], &m, (size_t)n, 0) != 0) return;
        }
    }
    void moduleEcho() {
        int s = boundSocket("srvr");
        uint8_t frame[270] = {};
        for (;;) {
            sockaddr_un from{};
            socklen_t fl = sizeof from;
            if (s < 0 ||
                recvfrom(s, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &fl) < 0)
                return;
            if (sendto(s, frame, c_.frameAnswer, 0, reinterpret_cast<sockaddr*>(&from), fl) < 0)
                return;
        }
    }
    bool openPty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) return false;
        termios tio;
        if (tcgetattr(slave_, &tio) != 0) return false;
        cfmakeraw(&tio);
        return tcsetattr(slave_, TCSANOW, &tio) == 0;
    }
    // Reads exactly n bytes (a terminal gives them as they come).
    static bool readAll(int fd, uint8_t* p, size_t n) {
        for (size_t got = 0; got < n;) {
            ssize_t r = read(fd, p + got, n - got);
            if (r <= 0) return false;
            got += size_t(r);
        }
        return true;
    }
    void serialRelay() {
        CommMsg m;
        uint8_t frame[270] = {};
        for (;;) {
            ssize_t n = msgrcv(q_[1], &m, sizeof m.text, 0, 0);
            if (n < 0 || write(slave_, frame, c_.frameRequest) != (ssize_t)c_.frameRequest ||
                !readAll(slave_, frame, c_.frameAnswer) || msgsnd(q_[2], &m, (size_t)n, 0) != 0)
                return;
        }
    }
    void serialEcho() {
        uint8_t frame[270] = {};
        for (;;) {
            if (!readAll(master_, frame, c_.frameRequest) ||
                write(master_, frame, c_.frameAnswer) != (ssize_t)c_.frameAnswer)
                return;
        }
    }

    const RoadCase& c_;
    int q_[4] = {-1, -1, -1, -1};
    int master_ = -1, slave_ = -1;
    std::string dir_;
    std::vector<pid_t> pids_;
    CommMsg msg_{};
    size_t len_ = 0;
};

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void roadOfOneRequest(benchmark::State& state, const RoadCase& c) {
    RoadChassis chassis(c);
    RawChain raw(c);
    std::string why;
    if (!chassis.up(why) || !raw.up()) {
        state.SkipWithError(why.empty() ? "raw chain" : why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    std::vector<double> work, base;
    int id = 1000;
    bool workFirst = true;
    auto timed = [](auto&& fn, std::vector<double>& into) {
        auto t0 = Clock::now();
        bool ok = fn();
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        return ok;
    };
    for (auto _ : state) {
        // The two take turns, the first of each pair changing every time.
        bool ok;
        if (workFirst)
            ok = timed([&] { return chassis.roundTrip(id++); }, work) &&
                 timed([&] { return raw.roundTrip(); }, base);
        else
            ok = timed([&] { return raw.roundTrip(); }, base) &&
                 timed([&] { return chassis.roundTrip(id++); }, work);
        workFirst = !workFirst;
        if (!ok) {
            state.SkipWithError("a request or the raw chain failed");
            break;
        }
        state.SetIterationTime(work.back() * 1e-6);
    }
    if (state.error_occurred() || work.empty()) return;
    double m = median(work), b = median(base);
    state.counters["median_us"] = m;
    state.counters["baseline_median_us"] = b;
    state.counters["x_baseline"] = b > 0 ? m / b : 0;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(c.serial ? "baseline: raw chain of 4 queue hops and a pty echo"
                            : "baseline: raw chain of 4 queue hops and a datagram round trip");
}

void BM_RoadOfOneRequest(benchmark::State& state) {
    roadOfOneRequest(state, kOndessaRoad);
}
BENCHMARK(BM_RoadOfOneRequest)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadOfOneRequestSingleUnit(benchmark::State& state) {
    roadOfOneRequest(state, kSoloRoad);
}
BENCHMARK(BM_RoadOfOneRequestSingleUnit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
