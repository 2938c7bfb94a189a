// System type configuration.
#include "msg/systype.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "msg/defload.h"
#include "platform/root.h"

const int32_t ondix_basecode_inclusion[] = {200, 390, 704, 705, 800, 801, kCodeListEnd};
const int32_t vorn_basecode_inclusion[] = {200, 390, 704, 705, 800, 244, kCodeListEnd};

namespace {

struct SysTypeRow {
    const char* name;
    int32_t numSlots;
    int32_t numPowerSupplies;
    int32_t systemCompat;
    const int32_t* inclusion;
    const char* defFile;  // null: no common definition file
};

constexpr SysTypeRow kSysTypes[] = {
    {"Morvessa", 4, 1, SYSTEM_COMPAT_MORVESSA, nullptr, "Morvessa.xml"},
    {"Ondessa", 8, 1, SYSTEM_COMPAT_ONDESSA, ondix_basecode_inclusion, "Ondix.xml"},
    {"SOLO", 0, 1, SYSTEM_COMPAT_SOLO, nullptr, nullptr},
    {"VORN", 10, 2, SYSTEM_COMPAT_VORN, vorn_basecode_inclusion, "Vorn.xml"},
};
// Every name the table does not know is the hub chassis.
constexpr const SysTypeRow& kOtherNames = kSysTypes[3];

const SysTypeRow* knownRow(const char* name) {
    for (const SysTypeRow& r : kSysTypes)
        if (strcasecmp(r.name, name) == 0) return &r;
    return nullptr;
}

const SysTypeRow& rowFor(const char* name) {
    const SysTypeRow* r = knownRow(name);
    return r ? *r : kOtherNames;
}

// A fallback only: typelink sets the link at every boot, so an existing
// path (a link to any file, or a file) is left as it is.
void linkCommonDef(const char* file) {
    std::string link = plat::rootPath(kCommonDefLink);
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) return;
    (void)symlink(file, link.c_str());
}

}  // namespace

const char* sysTypeNameAt(size_t i) {
    return i < std::size(kSysTypes) ? kSysTypes[i].name : nullptr;
}

const char* sysTypeName(const char* name) {
    const SysTypeRow* r = name ? knownRow(name) : nullptr;
    return r ? r->name : nullptr;
}

int sysTypeShape(const char* name, SysTypeConf* conf) {
    if (!name || !conf) return -1;
    const SysTypeRow& r = rowFor(name);
    conf->numSlots = r.numSlots;
    conf->numPowerSupplies = r.numPowerSupplies;
    conf->systemCompat = r.systemCompat;
    conf->basecodeInclusion = r.inclusion;
    conf->slotArray = nullptr;
    return 0;
}

int conf_SysType(const char* name, int elementSize, SysTypeConf* conf) {
    if (sysTypeShape(name, conf) != 0) return -1;
    const SysTypeRow& r = rowFor(name);
    if (r.defFile) linkCommonDef(r.defFile);
    if (elementSize > 0) {
        // A chassis without slots gets an empty allocation, which is no
        // failure even where the C library returns null for it.
        void* p = std::calloc(size_t(r.numSlots), size_t(elementSize));
        if (!p && r.numSlots > 0) return -1;
        conf->slotArray = p;
    }
    return 0;
}
