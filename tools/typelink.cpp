// typelink: the system type, its program links and its definition link.
#include "typelink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "device/chassis.h"
#include "device/eeprom.h"
#include "device/sysdb.h"
#include "msg/systype.h"
#include "platform/root.h"

const SystemTypeEntry system_type_list[] = {
    {"SOLO", "solo", SYSTEM_COMPAT_SOLO},
    {"Morvessa", "morv", SYSTEM_COMPAT_MORVESSA},
    {"Ondessa", "morv", SYSTEM_COMPAT_ONDESSA},
    {"VORN", "morv", SYSTEM_COMPAT_VORN},
    {nullptr, nullptr, 0},
};

namespace {

constexpr int kPathMax = 4096;
constexpr int kTextWidth = 20;  // the system and chassis type fields
constexpr const char* kProgramNames[] = {"clnt", "lc", "snmpd", "http"};

// A new link beside the old one, renamed over it: the name always resolves.
int replaceLink(const char* boardPath, const char* target, FILE* out) {
    const std::string path = plat::rootPath(boardPath);
    const std::string fresh = path + ".typelink";
    ::unlink(fresh.c_str());  // left by a run that died here
    if (::symlink(target, fresh.c_str()) == 0 && ::rename(fresh.c_str(), path.c_str()) == 0)
        return 0;
    int err = errno;
    ::unlink(fresh.c_str());
    std::fprintf(out, "typelink: cannot link %s to %s: %s\n", boardPath, target,
                 std::strerror(err));
    return -1;
}

// One text field of the system database; its length is counted over one
// byte more than the field, so an over-long text shows as 21 characters.
bool readField(int handle, uint32_t offset, char (&text)[kTextWidth + 2]) {
    EepromReq rq{};
    rq.offset = offset;
    rq.length = kTextWidth + 1;
    if (dsGetEeprom(handle, &rq) != 0) return false;
    std::memcpy(text, rq.data, kTextWidth + 1);
    text[kTextWidth + 1] = '\0';
    return true;
}

const SystemTypeEntry* findType(const char* text) {
    for (const SystemTypeEntry* e = system_type_list; e->name; e++)
        if (strcasecmp(e->name, text) == 0) return e;
    return nullptr;
}

const SystemTypeEntry& defaultType() {
    return *findType(kDefaultSystemType);
}

// Stores the default type, zero-padded over the whole field.
void storeDefaultType(int handle, FILE* out) {
    std::fprintf(out, "Set system type to default %s\n", kDefaultSystemType);
    EepromReq rq{};
    rq.offset = offsetof(SysInfo, systemType);
    rq.length = kTextWidth;
    std::memcpy(rq.data, kDefaultSystemType, std::strlen(kDefaultSystemType));
    if (dsSetEeprom(handle, &rq) != 0) std::fprintf(out, "SetEeprom failed\n");
}

}  // namespace

int link_exec(const char* name, const char* target, FILE* out) {
    if (!target) return 0;
    char path[kPathMax];
    std::snprintf(path, sizeof path, "%s/%s", kProgramDir, name);
    return replaceLink(path, target, out);
}

int link_xml(const char* file, FILE* out) {
    if (!file) return 0;
    return replaceLink(kCommonDefLink, file, out);
}

int typelink_run(FILE* out) {
    int handle = rtcInit();
    if (handle < 0) {
        std::fprintf(out, "rtcInit failed\n");
        return -1;
    }
    char stored[kTextWidth + 2];
    if (!readField(handle, offsetof(SysInfo, systemType), stored)) {
        std::fprintf(out, "GetEeprom failed\n");
        return -1;
    }
    const SystemTypeEntry* type = nullptr;
    if (std::strlen(stored) <= size_t(kTextWidth) && isStringValid(stored, kTextWidth))
        type = findType(stored);
    if (!type) {
        storeDefaultType(handle, out);
        type = &defaultType();
    }

    bool linked = true;
    for (const char* name : kProgramNames) {
        char target[kPathMax];
        std::snprintf(target, sizeof target, "%s-%s", name, type->suffix);
        linked = link_exec(name, target, out) == 0 && linked;
    }

    const char* systemFile = chassis_map_name_to_file(type->name, type->compat);
    char chassis[kTextWidth + 2];
    if (!readField(handle, offsetof(SysInfo, chassisType), chassis)) {
        std::fprintf(out, "GetEeprom failed\n");
        return -1;
    }
    if (std::strlen(chassis) > size_t(kTextWidth)) std::snprintf(chassis, sizeof chassis, "VORN");

    if (type->compat == SYSTEM_COMPAT_SOLO) {
        // The single unit's definitions are those of its one module model;
        // an unknown model leaves the link as it was.
        if (isStringValid(chassis, kTextWidth) &&
            chassis_parse_name(chassis, SYSTEM_COMPAT_SOLO) == 0) {
            const char* file = chassis_map_name_to_file(chassis, SYSTEM_COMPAT_SOLO);
            if (file)
                linked = link_xml(file, out) == 0 && linked;
            else
                std::fprintf(out, "No chassis name found\n");
        }
    } else if (systemFile) {
        linked = link_xml(systemFile, out) == 0 && linked;
    } else {
        std::fprintf(out, "No chassis name found\n");
    }
    rtcClose(handle);
    return linked ? 0 : 1;
}
