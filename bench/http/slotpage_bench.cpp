// Writing the contents page of a card in a slot (an amplifier, every row
// the value cache holds: about 20 rows): once with every value fresh in the
// card value cache, beside writing the same bytes to a file; once with
// every value through the server road (server, line-card daemon, module),
// beside as many round trips of the raw road. A virtual Morvessa chassis of
// the launcher runs without its web server, whose place this process
// takes; it shares this process's private IPC namespace.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "baseline.h"
#include "cardcache.h"
#include "httpd.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/root.h"
#include "rawchain.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSlot = 2;
constexpr uint32_t kCardType = 5;  // MA-EDFA17 on Morvessa

struct Chassis {
    std::string root;
    pid_t launcher = -1;
    std::string why;
    int requests = 0;  // server requests of one page without the cache
    UserEntry user{};
    AttrCliTable tables[4];

    bool up() {
        if (::unshare(CLONE_NEWIPC) != 0) return fail("no IPC namespace of its own");
        std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-pages-XXXXXX";
        if (!mkdtemp(tmpl.data())) return fail("mkdtemp");
        root = tmpl;
        const std::string out = root + ".out";
        launcher =
            bench::spawnUnder({std::string(ZELV_BUILD_DIR) + "/sim/launch/chassis", "start",
                               "--no-namespace", "--type", "Morvessa", "--card", "2=MA-EDFA17",
                               "--skip", "http", "--skip", "httpd", "--root", root},
                              "", out);
        if (launcher < 0) return fail("cannot start the launcher");
        if (!bench::pollUntil(
                [&] { return bench::slurp(out).find("chassis up.") != std::string::npos; }, 60000))
            return fail("the chassis did not come up");
        ::setenv("ZELV_ROOT", root.c_str(), 1);
        plat::rootReload();
        return webServer();
    }

    bool webServer() {
        max_num_slots = 4;
        system_compat = SYSTEM_COMPAT_MORVESSA;
        arrAttrCli = tables;
        setBe32(http_sysinfo.slot[kSlot - 1].cardType, kCardType);
        arrCommonAttrCli.count = loadCliDefByParts("/bin/Zelv/def/ZelVanta.xml",
                                                   arrCommonAttrCli.attr, DEF_MODE_COMMON, nullptr);
        AttrCliTable card{};
        card.count =
            loadCliDefByParts("/bin/Zelv/def/maedfa17.xml", card.attr, DEF_MODE_SLOT, nullptr);
        if (arrCommonAttrCli.count < 1 || card.count < 1) return fail("definition files");
        // Only the rows whose values the cache holds.
        AttrCliTable& t = tables[kSlot - 1];
        for (int i = 0; i < card.count; i++) {
            ShmField f;
            if (http_shmValueLocate(&card.attr[i], kSlot, &f)) t.attr[t.count++] = card.attr[i];
        }
        AttrCliTable common{};
        for (int i = 0; i < arrCommonAttrCli.count; i++) {
            ShmField f;
            const AttrCli& a = arrCommonAttrCli.attr[i];
            if (!a.isInfo || http_shmValueLocate(&a, kSlot, &f)) common.attr[common.count++] = a;
        }
        arrCommonAttrCli = common;
        for (int i = 0; i < t.count; i++)
            if (t.attr[i].isStatus || t.attr[i].isAlarm)
                requests += std::max(1, t.attr[i].numIndex);
        for (int i = 0; i < common.count; i++) requests += common.attr[i].isInfo ? 1 : 0;

        if (ZVclientCommInit(kHttpRegName) != 0) return fail("registration");
        initCommXml(kHttpRegName);
        initMsgQue();
        http_initPageLocks();
        pthread_t events;
        if (pthread_create(&events, nullptr, http_EventThread, nullptr) != 0) return fail("thread");
        pthread_detach(events);
        setBe32(user.permission, 4);  // a viewer: no provision section
        std::strcpy(user.name, "viewer");
        return true;
    }

    bool fail(const char* what) {
        why = what;
        return false;
    }
    ~Chassis() {
        bench::stopChild(launcher);
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
            fs::remove(root + ".out", ec);
        }
    }
};

Chassis& chassis() {
    static Chassis c;
    static bool started = c.up();
    (void)started;
    return c;
}

bool writePage() {
    Chassis& c = chassis();
    return http_genSlotiFramePage(&http_sysinfo, kSlot, &c.user) == 0;
}

void BM_SlotPageFromTheCache(benchmark::State& state) {
    Chassis& c = chassis();
    if (!c.why.empty()) {
        state.SkipWithError(c.why.c_str());
        return;
    }
    // The first page takes its values through the line-card daemon, which
    // keeps them; they are fresh for the next minute.
    if (!writePage() || !writePage()) {
        state.SkipWithError("the page was not written");
        return;
    }
    const std::string bytes = bench::slurp(plat::rootPath(http_slotWorkPage(kSlot)));
    const std::string copy = c.root + "/page-copy.html";
    bench::runBeside(
        state, writePage,
        [&] {
            int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool ok = fd >= 0 && plat::writeAll(fd, bytes.data(), bytes.size());
            return ::close(fd) == 0 && ok;
        },
        "the same bytes written to a file");
    state.counters["rows"] = c.tables[kSlot - 1].count;
    state.counters["page_bytes"] = double(bytes.size());
}

// The cache's stamps all look a day old: every value is asked of the server.
void BM_SlotPageThroughTheServer(benchmark::State& state) {
    Chassis& c = chassis();
    if (!c.why.empty()) {
        state.SkipWithError(c.why.c_str());
        return;
    }
    static plat::Clock later{};
    const plat::Clock& real = plat::clock();
    static uint32_t (*realUptime)() = real.uptime;
    later = real;
    later.uptime = [] { return realUptime() + 86400; };
    plat::setClock(&later);
    bench::RawChain raw;
    ReqStruct r{};
    r.id = 1;
    r.slot = kSlot;
    r.system = SYSTEM_COMPAT_MORVESSA;
    std::strcpy(r.src, kHttpRegName);
    std::strcpy(r.attrLabel, "OPoutPower");
    if (!raw.up(createRequestStr(&r))) {
        plat::setClock(nullptr);
        state.SkipWithError("raw chain");
        return;
    }
    const int n = c.requests;
    bench::runInterleaved(
        state, writePage,
        [&] {
            for (int i = 0; i < n; i++)
                if (!raw.roundTrip()) return false;
            return true;
        },
        "as many raw road round trips");
    plat::setClock(nullptr);
    state.counters["requests"] = n;
}

BENCHMARK(BM_SlotPageFromTheCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlotPageThroughTheServer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
