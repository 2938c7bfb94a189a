// The web server's hub records and stored hub-slot alarm masks, which
// carrier card shows which hub, and the reading of one hub value. The
// records are changed by whichever page thread reconciles them: every
// reader copies what it needs under the pool mutex and uses a table only
// through a reference of its own.
#include <cstring>
#include <mutex>
#include <new>

#include "device/chassis.h"
#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "platform/log.h"

VornHubRecord vorn_ui[kHubRecords];
std::atomic<std::atomic<int32_t>*> vornAlarmState[kHubRecords];

namespace {

constexpr size_t kValueMax = 64;  // at most 63 characters of a value

std::string serverValue(const AttrCli* row, int slot, int system) {
    return http_valueText(row, slot, system, kValueMax);
}

std::atomic<HubValueReader> hubReader{serverValue};

}  // namespace

void http_setHubValueReader(HubValueReader reader) {
    hubReader = reader ? reader : serverValue;
}

std::string http_hubValue(const AttrCli* row, int slot, int system) {
    return hubReader.load()(row, slot, system);
}

int http_carrierHubOf(uint32_t type, int slot) {
    if (slot < 1 || slot > max_num_slots) return -1;
    if (type == kCardTypeHubProxy8) return 1;
    if (type == kCardTypeHubProxy) return slot;
    return -1;
}

int http_carrierLastHubOf(uint32_t type, int slot) {
    if (type == kCardTypeHubProxy8 && slot >= 1 && slot <= max_num_slots) return kHubsPerProxy;
    return http_carrierHubOf(type, slot);
}

// The slot entries are read as copies under each slot's guard: the slot
// monitor changes them at any time.
int http_carrierHub(const SysInfo* info, int slot) {
    if (!info || slot < 1 || slot > max_num_slots) return -1;
    return http_carrierHubOf(http_slotCardType(slot), slot);
}

int http_hubChassisSlot(const SysInfo* info, int hub) {
    if (info)
        for (int s = 1; s <= max_num_slots; s++)
            if (http_slotCardType(s) == kCardTypeHubProxy8) return s;
    return hub;
}

int http_vornSanityCheck() {
    return ut_VornSanityCheck(vorn_ui, kHubDefPath, vrn_update_VornAttrUI);
}

HubView http_hubView(int hub) {
    return hubViewOf(vorn_ui, hub);
}

std::string http_hubCardName(uint32_t type) {
    if (type == kCardTypeEmpty) return kEmptySlotName;
    const char* name = chassis_map_type_to_name(type, kHubCardLine);
    return name ? name : "";
}

void http_setVornMask(int hub, int hubSlot, int32_t mask) {
    if (hub < 1 || hub > kHubRecords || hubSlot < 1 || hubSlot > kHubSlots) return;
    if (std::atomic<int32_t>* masks = vornAlarmState[hub - 1].load()) masks[hubSlot - 1] = mask;
}

int32_t http_vornMask(int hub, int hubSlot) {
    if (hub < 1 || hub > kHubRecords || hubSlot < 1 || hubSlot > kHubSlots) return -1;
    std::atomic<int32_t>* masks = vornAlarmState[hub - 1].load();
    return masks ? masks[hubSlot - 1].load() : -1;
}

int http_vorn_init() {
    hubRecordsInit(vorn_ui);
    // A second set-up zeroes the arrays in place: a reader may hold one.
    for (auto& hub : vornAlarmState) {
        if (std::atomic<int32_t>* masks = hub.load()) {
            for (int k = 0; k < kHubSlots; k++) masks[k] = 0;
            continue;
        }
        auto* masks = new (std::nothrow) std::atomic<int32_t>[kHubSlots]();
        if (!masks) plat::fatal(__func__, __LINE__, ENOMEM);
        hub = masks;
    }
    http_vornSanityCheck();
    return 0;
}
