// The gateway's front panel on the simulated board: one full redraw of the
// display (clear, both rows of 24 characters, the cursor home) through the
// board pin layer, the simulated GPIO back end and boardsim's display
// decoder, until the board has decoded it; beside it, in the same run, the
// same count of the 0.5 ms waits that the display controller makes
// between its line changes, alone. boardsim runs under a private temporary
// root; this process plays the gateway's display part there.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "IO_module/board_signals.h"
#include "IO_module/frontpanel.h"
#include "baseline.h"
#include "control.h"
#include "pinctl/pinctl.h"
#include "platform/eeprom_window.h"
#include "platform/root.h"
#include "rootq.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepUs = 500;  // the controller's wait between line changes

int gWaits = 0;

void sleepUs(int us) {
    timespec ts{us / 1000000, long(us % 1000000) * 1000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
    }
}
void countedWait(int us) {
    ++gWaits;
    sleepUs(us);
}

// Two rows of 23 characters (the label's longest), padded to 24.
DispMenuItem gRows[] = {
    {1, nullptr, "ZelVanta Communications", nullptr, nullptr, 0, 1, nullptr, nullptr, 0},
    {2, nullptr, "VORN hub unit, slot 10:", nullptr, nullptr, 0, 1, nullptr, nullptr, 0},
    {0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, 0},
};

class Panel {
   public:
    bool up(std::string& why) {
        char tmpl[] = "/tmp/zelv-bench-panel-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail(why, "mkdtemp");
        root_ = tmpl;
        for (const char* d : {"/tmp", "/var/run", "/var/log", "/dev", "/usr/lib", "/out"})
            fs::create_directories(root_ + d);
        std::ofstream(root_ + pinctl::kShmKeyPath).put('\0');
        const std::string build = ZELV_BUILD_DIR;
        if (bench::runUnder({build + "/sim/eeimage", root_ + plat::kEepromWindowPath, "VORN"},
                            root_) != 0)
            return fail(why, "eeimage failed");
        board_ = bench::spawnUnder({build + "/sim/boardsim/boardsim", "-t", "VORN"}, root_);
        std::string answer;
        if (!bench::pollUntil([&] { return boardsim::controlRequest(root_, "ping", answer); }))
            return fail(why, "boardsim does not answer");
        // This process drives the display lines of the root, as the gateway does.
        ::setenv("ZELV_ROOT", root_.c_str(), 1);
        plat::rootReload();
        if (gpioInit() != 0) return fail(why, "gpioInit failed");
        // Off, then on: the pin layer writes only what differs from what it
        // last wrote, and a segment found under the same key may say "on".
        setDisplayPower(0);
        setDisplayPower(1);
        if (!bench::pollUntil([&] { return panel().find("plugged on") != std::string::npos; }))
            return fail(why, "the display does not power up");
        // The board makes an exported line's folder when it sees the export.
        auto exported = [&] {
            for (int gpio : {228, 229, 232, 233, 234, 235})
                if (!fs::exists(root_ + "/sys/class/gpio/gpio" + std::to_string(gpio) + "/value"))
                    return false;
            return true;
        };
        if (!bench::pollUntil(exported)) return fail(why, "the display lines are not exported");
        disp_SetWait(countedWait);
        disp_ControlInit();
        disp_CircleRead(gRows, 0);
        disp_SpaceDisplayToEol(0);
        disp_SpaceDisplayToEol(1);
        // The start-up's own clear command first.
        if (!bench::pollUntil([&] { return clearsShown() >= 1; }))
            return fail(why, "boardsim did not decode the start-up");
        clears_ = clearsShown();
        gWaits = 0;
        if (!redraw()) return fail(why, "boardsim did not decode a redraw");
        waitsPerRedraw_ = gWaits;
        return true;
    }

    // One full redraw, done once boardsim has counted its clear command
    // and shows both rows.
    bool redraw() {
        disp_OnScreen(1, 1);
        ++clears_;
        return bench::pollUntil(
            [&] {
                const std::string a = panel();
                return clearsIn(a) == clears_ &&
                       a.find("|ZelVanta Communications |") != std::string::npos;
            },
            2000);
    }
    int waitsPerRedraw() const { return waitsPerRedraw_; }
    // Another benchmark of this process may have named its own root since.
    void enter() const {
        ::setenv("ZELV_ROOT", root_.c_str(), 1);
        plat::rootReload();
    }

    ~Panel() {
        disp_SetWait(nullptr);
        bench::stopChild(board_);
        ::unsetenv("ZELV_ROOT");
        plat::rootReload();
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
    static int clearsIn(const std::string& a) {
        const size_t at = a.find(" clears ");
        return at == std::string::npos ? -1 : std::atoi(a.c_str() + at + 8);
    }
    int clearsShown() { return clearsIn(panel()); }
    std::string panel() {
        std::string a;
        return boardsim::controlRequest(root_, "panel", a) ? a : "";
    }
    std::string root_;
    pid_t board_ = -1;
    int clears_ = 0;
    int waitsPerRedraw_ = 0;
};

// One board for every run of the benchmark: the pin layer and the line
// forwarding of this process stay with the first root they served.
Panel* sharedPanel(std::string& why) {
    static std::string reason;
    static std::unique_ptr<Panel> panel = [] {
        auto p = std::make_unique<Panel>();
        if (!p->up(reason)) p.reset();
        return p;
    }();
    why = reason;
    return panel.get();
}

void BM_PanelRedraw(benchmark::State& state) {
    std::string why;
    Panel* p = sharedPanel(why);
    if (!p) {
        state.SkipWithError(why.c_str());
        return;
    }
    p->enter();
    const int waits = p->waitsPerRedraw();
    bench::runInterleaved(
        state, [&] { return p->redraw(); },
        [&] {
            for (int i = 0; i < waits; ++i) sleepUs(kStepUs);
            return true;
        },
        "the redraw's 0.5 ms waits alone");
    state.counters["waits"] = waits;
}
BENCHMARK(BM_PanelRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
