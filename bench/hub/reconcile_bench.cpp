// One reconciliation of the hub records with an unchanged hub inventory
// file (run before every hub page and every 3 s in every craft session:
// a stat and one read of each of the 88 fields), beside one plain read of
// the whole file, the two interleaved in one run. The records hold two
// hubs with their cards' tables loaded, as a chassis with hubs has them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "baseline.h"
#include "device/chassis.h"
#include "hub/hubutil.h"
#include "platform/fd.h"
#include "platform/root.h"

namespace {

namespace fs = std::filesystem;

struct HubRoot {
    std::string root;
    std::string why;
    VornHubRecord records[kHubRecords];

    bool fail(const char* what) {
        why = what;
        return false;
    }
    bool put(int hub, int field, const char* text) {
        char buf[kHubNameWidth + 1];
        std::snprintf(buf, sizeof buf, "%s", text);
        return ut_SetGetInfoByHubSlot(hub, field, buf, 1) == 0;
    }
    bool putCard(int hub, int field, const char* model) {
        const uint32_t type = chassis_map_name_to_type(model, 4);  // the hub line
        return type != kCardTypeEmpty && put(hub, field, std::to_string(type).c_str());
    }

    bool up() {
        std::string tmpl = std::string(ZELV_BUILD_DIR) + "/bench-hub-XXXXXX";
        if (!mkdtemp(tmpl.data())) return fail("mkdtemp");
        root = tmpl;
        ::setenv("ZELV_ROOT", root.c_str(), 1);
        plat::rootReload();
        std::error_code ec;
        const fs::path def = plat::rootPath("/bin/Zelv/def");
        fs::create_directories(def, ec);
        fs::create_directories(plat::rootPath("/tmp"), ec);
        for (const auto& e : fs::directory_iterator(std::string(ZELV_SOURCE_DIR) + "/sim/def", ec))
            if (e.path().extension() == ".xml")
                fs::copy_file(e.path(), def / e.path().filename(),
                              fs::copy_options::overwrite_existing, ec);
        if (hubInventoryCreate() != 0) return fail("no inventory file");
        // Hub 1 with two cards, hub 2 with three, one of them two slots wide.
        if (!put(1, 0, "VORN") || !putCard(1, 2, "VR-PIN") || !putCard(1, 7, "VT-1550") ||
            !put(2, 0, "VORN") || !putCard(2, 1, "VA-EDFA17") || !putCard(2, 3, "VR-PIN") ||
            !putCard(2, 4, "VA-EDFA17D") || !put(2, 5, kHubSlotCovered))
            return fail("inventory fields");
        hubRecordsInit(records);
        if (ut_VornSanityCheck(records, kHubDefPath, vrn_update_VornAttrUI) != 0)
            return fail("first reconciliation");
        if (!records[1].slot[0].table) return fail("no card table loaded");
        return true;
    }

    void down() {
        for (int h = 1; h <= kHubRecords; h++)
            for (int s = 0; s <= kHubSlots; s++)
                vrn_update_VornAttrUI(h, s, 255, records, kHubDefPath);
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        ::unsetenv("ZELV_ROOT");
        plat::rootReload();
    }
};

void BM_HubReconcileUnchanged(benchmark::State& state) {
    HubRoot hub;
    if (!hub.up()) {
        state.SkipWithError(hub.why.c_str());
        hub.down();
        return;
    }
    const std::string file = plat::rootPath(kHubInventoryPath);
    auto reconcile = [&] {
        return ut_VornSanityCheck(hub.records, kHubDefPath, vrn_update_VornAttrUI) == 0;
    };
    auto plainRead = [&] {
        char buf[kHubInventoryLines * kHubInventoryLineSize + 1];
        plat::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return false;
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        return n == kHubInventoryLines * kHubInventoryLineSize;
    };
    if (bench::runInterleavedMedians(state, reconcile, plainRead,
                                     "the reconciliation or the plain read failed"))
        state.SetLabel("baseline: one plain read of the inventory file");
    hub.down();
}
BENCHMARK(BM_HubReconcileUnchanged)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
