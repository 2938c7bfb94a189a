// The hub records kept in step with the inventory file: a hub whose name
// changed gets or gives back its hub table, a hub slot whose card type
// changed its card's table; slots covered by a wide card take its type.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "hub/hubutil.h"
#include "platform/root.h"

namespace {

// The card type of a field, false for a field that holds none.
bool fieldType(const char* text, uint32_t& type) {
    if (!text[0] || std::strstr(text, kHubSlotCovered)) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 0 || v > 0xFFFF) return false;
    type = uint32_t(v);
    return true;
}

// A slot covered by the card to its left: no table of its own.
void cover(VornHubSlotUi& s, uint32_t type) {
    if (s.table) ut_remove_from_xml_pool(s.table);
    s.table = nullptr;
    s.cardType = type;
    s.present = 0;
}

}  // namespace

int ut_VornSanityCheck(VornHubRecord* records, const char* path, HubAttrCallback callback) {
    if (!records || !path || !callback) return -1;
    struct stat st;
    if (::stat(plat::rootPath(kHubInventoryPath).c_str(), &st) != 0) return -1;
    for (int h = 1; h <= kHubRecords; h++) {
        char name[kHubNameWidth + 1] = {};
        if (ut_SetGetInfoByHubSlot(h, 0, name, 0) != 0) return -3;
        char fields[kHubSlots][kHubNameWidth + 1] = {};
        for (int s = 1; s <= kHubSlots; s++)
            if (ut_SetGetInfoByHubSlot(h, s, fields[s - 1], 0) != 0) return -1;

        std::lock_guard<std::recursive_mutex> lock(hubPoolMutex());
        VornHubRecord& r = records[h - 1];
        if (strcasecmp(name, r.name) != 0) {
            callback(h, 0, strcasecmp(name, kHubNameEmpty) == 0 ? 255 : kHubTypePresent, records,
                     path);
            std::memcpy(r.name, name, sizeof r.name);
        }
        for (int s = 1; s <= kHubSlots; s++) {
            uint32_t type;
            if (!fieldType(fields[s - 1], type)) continue;
            VornHubSlotUi& slot = r.slot[s - 1];
            if (type != slot.cardType || (type != 255 && !slot.present)) {
                callback(h, s, type, records, path);
                slot.present = type == 255 ? 0 : 1;
                slot.cardType = type;
            }
            for (int k = s + 1; k <= s + 2 && k <= kHubSlots; k++)
                if (std::strstr(fields[k - 1], kHubSlotCovered)) cover(r.slot[k - 1], type);
        }
    }
    return 0;
}
