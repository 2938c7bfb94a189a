// The road of one request, end to end: this process plays a craft session
// ("clnt" and its pid) and asks for an attribute of the module in slot 3 of
// a virtual Ondessa chassis started by the launcher; the request goes to the server,
// is forwarded to lc-morv, travels as a module frame to the board's
// datagram peer and back, and returns through the server. "TestPoint" has
// no cached value, so every request reaches the module endpoint.
// On VORN the module endpoint is the gateway's (vorn_module), and the
// request asks for the gateway's own unit (slot 0): "SfpAlarm" has no
// cached value either, and the gateway answers it from its own state
// without a module-bus exchange; a card sits in slot 3 so that the
// gateway's polling runs as in service.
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baseline.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/replies.h"
#include "rawchain.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;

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
// The answer is the gateway's two SFP alarm words ("Normal Normal").
constexpr RoadCase kVornRoad{"VORN", "3=VR-PIN", "SfpAlarm", "", 0, 4, 14, 14 + 13, false};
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
        if (!registerClient(why)) return false;
        // The line-card daemon answers "NA" for a card until its first
        // supervision pass has identified it, 10 s after its start.
        if (!bench::pollUntil([&] { return roundTrip(warmId_++); }, 60000))
            return fail(why, "the slot asked never answered (see the root's log)");
        return true;
    }

    bool send(int id) {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(textLock_);  // the texts' builders share a buffer
            text = requestText(c_, id);
        }
        return ZVsend(serverKey_, text.c_str(), 0) == 0;
    }
    // The next answer on the client queue (any id); false when the queue
    // failed (removed at the end).
    bool receive(NotifyStruct& n) {
        CommMsg m;
        if (msgrcv(ownQ_.load(), &m, sizeof m.text, 0, 0) < 0) return false;
        std::lock_guard<std::mutex> lock(textLock_);
        if (parseResponseStr(m.text, &n) != 0) n.id = -1;
        return true;
    }
    // Removes the queue under a receiving thread, whose msgrcv then fails.
    void endReceiving() {
        const int q = ownQ_.exchange(-1);
        if (q >= 0) msgctl(q, IPC_RMID, nullptr);
    }

    bool roundTrip(int id) {
        if (!send(id)) return false;
        // The queue is a registered client's: the notifications the server
        // sends to every client (a card found, an alarm) come on it too, and
        // are passed over.
        NotifyStruct n;
        do {
            if (!receive(n)) return false;
        } while (n.id != id);
        // The single unit's request that meets a supervision exchange (a
        // few every 30 s) is answered "NA" at once: it is not the road.
        return std::strcmp(n.value, kAnsNA) != 0 || c_.serial;
    }

    ~RoadChassis() {
        bench::stopChild(pid_);  // the launcher started here stops its chassis
        endReceiving();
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
        ownQ_ = bench::queueUnder(root_, (kClntKeyFilePrefix + slot).c_str());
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
    std::atomic<int> ownQ_{-1};  // read by the receiving thread
    int warmId_ = 1;
    std::mutex textLock_;
};

void roadOfOneRequest(benchmark::State& state, const RoadCase& c) {
    RoadChassis chassis(c);
    bench::RawChain raw;
    std::string why;
    if (!chassis.up(why) || !raw.up(requestText(c, 1), {c.frameRequest, c.frameAnswer, c.serial})) {
        state.SkipWithError(why.empty() ? "raw chain" : why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    int id = 1000;
    if (!bench::runInterleavedMedians(
            state, [&] { return chassis.roundTrip(id++); }, [&] { return raw.roundTrip(); },
            "a request or the raw chain failed"))
        return;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(c.serial ? "baseline: raw chain of 4 queue hops and a pty echo"
                            : "baseline: raw chain of 4 queue hops and a datagram round trip");
}

void BM_RoadOfOneRequest(benchmark::State& state) {
    roadOfOneRequest(state, kOndessaRoad);
}
BENCHMARK(BM_RoadOfOneRequest)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadOfOneRequestVorn(benchmark::State& state) {
    roadOfOneRequest(state, kVornRoad);
}
BENCHMARK(BM_RoadOfOneRequestVorn)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RoadOfOneRequestSingleUnit(benchmark::State& state) {
    roadOfOneRequest(state, kSoloRoad);
}
BENCHMARK(BM_RoadOfOneRequestSingleUnit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

constexpr int kClientCounts[] = {1, 4, 16};  // one chassis for all: counters _1, _4, _16
constexpr int kClientRounds = 10;            // road and raw windows, taking turns
constexpr int kClientWindowMs = 300;         // each window

// Client threads of one registered client asking at once, each waiting for
// its own answer (one receiver hands the answers out by id), in windows
// that take turns with windows of the raw chain asked by as many. A
// request that a full pending table refuses ("Processing failed") is
// counted apart: it is not the road.
void roadWithClients(benchmark::State& state, const RoadCase& c) {
    RoadChassis chassis(c);
    bench::RawChain raw;
    std::string why;
    if (!chassis.up(why) || !raw.up(requestText(c, 1), {c.frameRequest, c.frameAnswer, c.serial})) {
        state.SkipWithError(why.empty() ? "raw chain" : why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::condition_variable answered;
    std::map<int, std::string> answers;  // id -> value, until its client takes it
    std::thread receiver([&] {
        NotifyStruct n;
        while (chassis.receive(n)) {
            if (n.id < 0) continue;
            std::lock_guard<std::mutex> g(lock);
            answers[n.id] = n.value;
            answered.notify_all();
        }
    });
    std::atomic<int> nextId{100000};
    long failed = 0;
    double allSecs = 0;
    for (auto _ : state) {
        for (int clients : kClientCounts) {
            const std::string at = "_" + std::to_string(clients);
            std::vector<double> roadUs, rawUs;
            long refused = 0;
            double roadSecs = 0;
            for (int round = 0; round < kClientRounds; ++round) {
                const auto end = Clock::now() + std::chrono::milliseconds(kClientWindowMs);
                std::vector<std::thread> ts;
                std::mutex into;
                const auto w0 = Clock::now();
                for (int k = 0; k < clients; ++k)
                    ts.emplace_back([&] {
                        std::vector<double> mine;
                        long mineRefused = 0, mineFailed = 0;
                        while (Clock::now() < end) {
                            const int id = nextId++;
                            const auto t0 = Clock::now();
                            if (!chassis.send(id)) {
                                mineFailed++;
                                break;
                            }
                            std::unique_lock<std::mutex> g(lock);
                            if (!answered.wait_for(g, std::chrono::seconds(5),
                                                   [&] { return answers.count(id) != 0; })) {
                                mineFailed++;
                                break;
                            }
                            const std::string value = answers[id];
                            answers.erase(id);
                            g.unlock();
                            if (value == kAnsProcessingFailed) {
                                mineRefused++;
                                continue;
                            }
                            if (value == kAnsNA) mineFailed++;
                            mine.push_back(
                                std::chrono::duration<double, std::micro>(Clock::now() - t0)
                                    .count());
                        }
                        std::lock_guard<std::mutex> g(into);
                        roadUs.insert(roadUs.end(), mine.begin(), mine.end());
                        refused += mineRefused;
                        failed += mineFailed;
                    });
                for (auto& t : ts) t.join();
                roadSecs += std::chrono::duration<double>(Clock::now() - w0).count();
                // The raw chain asked by as many clients at once: its relays
                // pass the messages on in order, and all texts are alike, so
                // each client takes whichever answer comes.
                const auto rawEnd = Clock::now() + std::chrono::milliseconds(kClientWindowMs);
                std::vector<std::thread> rs;
                for (int k = 0; k < clients; ++k)
                    rs.emplace_back([&] {
                        std::vector<double> mine;
                        bool ok = true;
                        while (ok && Clock::now() < rawEnd) {
                            const auto t0 = Clock::now();
                            ok = raw.roundTrip();
                            mine.push_back(
                                std::chrono::duration<double, std::micro>(Clock::now() - t0)
                                    .count());
                        }
                        std::lock_guard<std::mutex> g(into);
                        rawUs.insert(rawUs.end(), mine.begin(), mine.end());
                        if (!ok) failed++;
                    });
                for (auto& t : rs) t.join();
            }
            allSecs += roadSecs;
            if (failed > 0 || roadUs.empty()) break;
            const double m = bench::percentile(roadUs, 0.5), b = bench::percentile(rawUs, 0.5);
            state.counters["median_us" + at] = m;
            state.counters["p99_us" + at] = bench::percentile(roadUs, 0.99);
            state.counters["requests_per_s" + at] = double(roadUs.size()) / roadSecs;
            state.counters["refused_per_s" + at] = double(refused) / roadSecs;
            state.counters["baseline_median_us" + at] = b;
            state.counters["baseline_p99_us" + at] = bench::percentile(rawUs, 0.99);
            state.counters["x_baseline" + at] = b > 0 ? m / b : 0;
        }
        state.SetIterationTime(allSecs);
    }
    chassis.endReceiving();
    receiver.join();
    if (failed > 0) {
        state.SkipWithError("a request or the raw chain failed");
        return;
    }
    state.SetLabel(
        "baseline: raw chain of 4 queue hops and a datagram round trip, as many clients");
}

void BM_RoadOfOneRequestClients(benchmark::State& state) {
    roadWithClients(state, kOndessaRoad);
}
BENCHMARK(BM_RoadOfOneRequestClients)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
