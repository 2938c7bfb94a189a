// The info listing of a slot through the whole chain, as a craft session
// makes it: this process registers as a session, its receive thread stores
// the replies in the response table (the session's event thread), and 20
// attribute reads of the module in slot 3 of a virtual Ondessa chassis go
// out one after the other through sendComposit, each waiting on the table.
//
// Beside it, in the same run and taking turns with it, 20 round trips of
// the road benchmark's request, read straight off a second session queue.
// A listing that woke only on the table's 0.3 s looks would cost 20 x 0.3 s;
// it should cost about the 20 round trips. Reported: the median of both
// (median_us, baseline_median_us) and their ratio (x_baseline).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "baseline.h"
#include "clnt/clntcore.h"
#include "device/sysdb.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/root.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSlot = 3;
constexpr int kRows = 20;

class ListingChassis {
   public:
    bool up(std::string& why) {
        std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-listing-XXXXXX";
        if (!mkdtemp(tmpl.data())) return fail(why, "mkdtemp");
        root_ = tmpl;
        const std::string out = root_ + "/launcher.out";
        pid_ = bench::spawnUnder(
            {std::string(ZELV_BUILD_DIR) + "/sim/launch/chassis", "start", "--no-namespace",
             "--type", "Ondessa", "--card", "3=OR-PIN", "--skip", "httpd", "--root", root_},
            "", out);
        if (pid_ <= 0) return fail(why, "cannot start the launcher");
        if (!bench::pollUntil(
                [&] { return bench::slurp(out).find("chassis up.") != std::string::npos; }, 60000))
            return fail(why, "the chassis did not come up");
        setenv("ZELV_ROOT", root_.c_str(), 1);
        plat::rootReload();
        serverKey_ = bench::serverKeyUnder(root_);
        listingName_ = "clnt" + std::to_string(getpid());
        roadName_ = listingName_ + "road";
        const std::string a = bench::registerUnder(root_, listingName_);
        const std::string b = bench::registerUnder(root_, roadName_);
        if (a.empty() || b.empty()) return fail(why, "registration refused");
        listingQ_ = bench::queueUnder(root_, (kClntKeyFilePrefix + a).c_str());
        roadQ_ = bench::queueUnder(root_, (kClntKeyFilePrefix + b).c_str());
        if (listingQ_ < 0 || roadQ_ < 0) return fail(why, "own queues");
        max_num_slots = 8;  // the Ondessa chassis, as the session sets it at start
        initCommXml(listingName_.c_str());
        initMsgQue();
        receiver_ = std::thread([this] { receive(); });
        // The module's rows: 20 single reads of its status attribute.
        row_ = AttrCli{};
        std::snprintf(row_.baseLabel, sizeof row_.baseLabel, "%s", "TestPoint");
        row_.baseCode = 235;
        row_.numIndex = 1;
        row_.help = "";
        return true;
    }
    bool listing() {
        for (int i = 0; i < kRows; i++) sendComposit(&row_, kSlot, kCraftSystemWord);

        return true;
    }
    bool roadTrips(int& id) {
        for (int i = 0; i < kRows; i++) {
            ReqStruct r{};
            r.id = id++;
            r.index = 1;
            r.slot = kSlot;
            r.system = 8;
            std::snprintf(r.src, sizeof r.src, "%s", roadName_.c_str());
            std::strcpy(r.attrLabel, "TestPoint");
            std::string text;
            {
                std::lock_guard<std::recursive_mutex> lock(commMutex());
                text = createRequestStr(&r);
            }
            if (ZVsend(serverKey_, text.c_str(), 0) != 0) return false;
            CommMsg m;

            if (msgrcv(roadQ_, &m, sizeof m.text, 0, 0) < 0) return false;
        }
        return true;
    }
    ~ListingChassis() {
        bench::stopChild(pid_);
        for (int q : {listingQ_, roadQ_})
            if (q >= 0) msgctl(q, IPC_RMID, nullptr);  // ends the receiver
        if (receiver_.joinable()) receiver_.join();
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
    void receive() {
        CommMsg m;
        while (msgrcv(listingQ_, &m, sizeof m.text, 0, 0) >= 0) insertMsgToQue(&m);
    }
    std::string root_, listingName_, roadName_;
    pid_t pid_ = -1;
    key_t serverKey_ = -1;
    int listingQ_ = -1, roadQ_ = -1;
    std::thread receiver_;
    AttrCli row_{};
};

void BM_InfoListingOfTwentyRows(benchmark::State& state) {
    ListingChassis chassis;
    std::string why;
    if (!chassis.up(why)) {
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    // The listing prints: its lines go nowhere while it runs.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0) {
        state.SkipWithError("cannot silence the listing");
        return;
    }
    int id = 5000;
    const bool done = bench::runInterleavedMedians(
        state, [&] { return chassis.listing(); }, [&] { return chassis.roadTrips(id); },
        "a request failed");
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(devnull);
    if (!done) return;
    state.SetLabel("baseline: 20 round trips of the road's request");
}
// A fixed count: each iteration is 40 requests through a whole chassis.
BENCHMARK(BM_InfoListingOfTwentyRows)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
