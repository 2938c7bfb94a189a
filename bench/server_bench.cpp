// Requests per second through the real server: client -> server -> a test
// line-card daemon that answers at once -> server -> client. Beside it, in
// the same run and taking turns with it, the same four queue hops between
// forked relays: the floor that the server path stands on (medians of
// both, median_us and baseline_median_us).
// The programs run under a private temporary root (given to them in their
// environment only); they, their queues and the root go at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "baseline.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kDef =
    "<?xml version=\"1.0\"?>\n<Product defVer=\"1.0\">\n"
    "<ModAttr baseLabel=\"SysName\" baseCode=\"10\"/>\n"
    "<ModAttr baseLabel=\"Gain\" baseCode=\"210\"/>\n"
    "<LxAttr baseLabel=\"FwVer\" baseCode=\"20\"/>\n"
    "<LxAttr baseLabel=\"Temp\" baseCode=\"30\"/>\n</Product>\n";

// A chassis root with the server and an answering line-card daemon; the
// benchmark process plays the web server on raw queues, so that it holds no
// receive queue of the messaging library (another benchmark of the program
// has that).
class Chassis {
   public:
    bool up(std::string& why) {
        char tmpl[] = "/tmp/zelv-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return fail(why, "mkdtemp");
        root_ = tmpl;
        for (const char* d : {"/tmp", "/var/run", "/var/log", "/bin/Zelv/def", "/out"})
            fs::create_directories(root_ + d);
        std::ofstream(root_ + "/bin/Zelv/def/ZelVanta.xml") << kDef;

        std::string build = ZELV_BUILD_DIR;
        if (!spawn(build + "/server/server", {"/bin/Zelv/def/ZelVanta.xml"}, "server"))
            return fail(why, "cannot start server");
        if (!bench::pollUntil([&] {
                return bench::slurp(root_ + "/var/log/zelv.log").find("server started") !=
                       std::string::npos;
            }))
            return fail(why, "server did not start");
        if (!spawn(build + "/tests/system/server_peer",
                   {"adcMod", "--pid-name", "--answer", "--quiet"}, "lc"))
            return fail(why, "cannot start server_peer");
        if (!bench::pollUntil([&] {
                return bench::slurp(root_ + "/out/lc.out").find("registered") != std::string::npos;
            }))
            return fail(why, "line-card peer did not register");
        return registerHttp(why);
    }

    // One request through the server and its reply.
    bool roundTrip(int id) {
        ReqStruct r{};
        r.id = id;
        r.index = r.slot = r.system = 1;
        std::strcpy(r.src, "http");
        std::strcpy(r.attrLabel, "Gain");
        std::strcpy(r.value, "12.5");
        if (ZVsend(serverKey_, createRequestStr(&r), 0) != 0) return false;
        CommMsg m;
        if (msgrcv(ownQ_, &m, sizeof m.text, 0, 0) < 0) return false;
        NotifyStruct n;
        return parseResponseStr(m.text, &n) == 0 && n.id == id;
    }

    ~Chassis() {
        for (auto& [pid, in] : procs_) {
            if (in >= 0) close(in);
            kill(pid, SIGTERM);  // only the processes started here
            int st;
            waitpid(pid, &st, 0);
        }
        if (!root_.empty()) {
            for (const char* k : {kServerKeyFile, kServerRegKeyFile, kAdcKeyFile, kHttpKeyFile}) {
                std::string p = root_ + k;
                key_t key = access(p.c_str(), F_OK) == 0 ? ftok(p.c_str(), kQueueProjId) : -1;
                int q = key == -1 ? -1 : msgget(key, 0);
                if (q >= 0) msgctl(q, IPC_RMID, nullptr);
            }
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

   private:
    static bool fail(std::string& why, const char* what) {
        why = what;
        return false;
    }

    bool registerHttp(std::string& why) {
        serverKey_ = bench::serverKeyUnder(root_);
        ownQ_ = bench::queueUnder(root_, kHttpKeyFile);
        if (serverKey_ == -1 || ownQ_ < 0) return fail(why, "queues");
        if (bench::registerUnder(root_, "http").empty()) return fail(why, "registration refused");
        return true;
    }

    bool spawn(const std::string& exe, std::vector<std::string> args, const std::string& tag) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        args.insert(args.begin(), exe);
        pid_t pid = bench::spawnUnder(args, root_, root_ + "/out/" + tag + ".out", in[0]);
        close(in[0]);
        if (pid < 0) {
            close(in[1]);
            return false;
        }
        procs_.emplace_back(pid, in[1]);  // kept open: the peer ends at end of input
        return true;
    }

    std::string root_;
    std::vector<std::pair<pid_t, int>> procs_;
    key_t serverKey_ = -1;
    int ownQ_ = -1;
};

// The baseline: the same four queue hops between forked relays, with a
// request-sized text: client -q0-> relay (server) -q1-> echo (line-card
// daemon) -q2-> relay -q3-> client.
class RawFourHops {
   public:
    bool up() {
        for (int& q : q_) {
            q = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
            if (q < 0) return false;
        }
        ReqStruct r{};
        r.index = r.slot = r.system = 1;
        std::strcpy(r.src, "http");
        std::strcpy(r.attrLabel, "Gain");
        std::strcpy(r.value, "12.5");
        m_.type = MSG_TYPE_REQUEST;
        std::snprintf(m_.text, sizeof m_.text, "%s", createRequestStr(&r));
        len_ = std::strlen(m_.text) + 1;
        return relay({{0, 1}, {2, 3}}) && relay({{1, 2}});
    }
    bool roundTrip() {
        CommMsg back;
        return msgsnd(q_[0], &m_, len_, 0) == 0 &&
               msgrcv(q_[3], &back, sizeof back.text, 0, 0) == (ssize_t)len_;
    }
    ~RawFourHops() {
        // Removing the queues ends the relays' receives.
        for (int q : q_)
            if (q >= 0) msgctl(q, IPC_RMID, nullptr);
        for (pid_t p : pids_) waitpid(p, nullptr, 0);
    }

   private:
    // A child that passes each message on, taking the hops in turn.
    bool relay(const std::vector<std::pair<int, int>>& hops) {
        pid_t p = fork();
        if (p < 0) return false;
        if (p == 0) {
            CommMsg e;
            for (;;)
                for (const auto& [from, to] : hops) {
                    ssize_t got = msgrcv(q_[from], &e, sizeof e.text, 0, 0);
                    if (got < 0 || msgsnd(q_[to], &e, (size_t)got, 0) != 0) _exit(0);
                }
        }
        pids_.push_back(p);
        return true;
    }

    int q_[4] = {-1, -1, -1, -1};
    std::vector<pid_t> pids_;
    CommMsg m_{};
    size_t len_ = 0;
};

void BM_ServerForwardRoundTrip(benchmark::State& state) {
    Chassis chassis;
    RawFourHops raw;
    std::string why;
    if (!chassis.up(why) || !raw.up()) {
        state.SkipWithError(why.empty() ? "raw queues" : why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    int id = 0;
    if (!bench::runInterleavedMedians(
            state, [&] { return chassis.roundTrip(id++); }, [&] { return raw.roundTrip(); },
            "a request or the raw hops failed"))
        return;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("baseline: the same four queue hops between forked relays, taking turns");
}
BENCHMARK(BM_ServerForwardRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
