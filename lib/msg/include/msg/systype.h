// System type configuration: the shape of the chassis (slots, power
// supplies, chassis bit, system-level attribute codes of the common
// definition file) from the stored system type name.
#pragma once

#include <cstddef>
#include <cstdint>

// Chassis bits of requests and card look-ups.
enum SystemCompat : int32_t {
    SYSTEM_COMPAT_SOLO = 1,
    SYSTEM_COMPAT_MORVESSA = 2,
    SYSTEM_COMPAT_VORN = 4,
    SYSTEM_COMPAT_ONDESSA = 8,
};

struct SysTypeConf {
    long owner;  // belongs to the caller; conf_SysType leaves it alone
    int32_t numSlots;
    int32_t numPowerSupplies;
    int32_t systemCompat;
    const int32_t* basecodeInclusion;  // ended by -1, or null
    void* slotArray;                   // numSlots zeroed elements, or null
};

// The link to the common definition file that conf_SysType makes when it
// is missing.
constexpr const char* kCommonDefLink = "/bin/Zelv/def/ZelVanta.xml";

extern const int32_t ondix_basecode_inclusion[];
extern const int32_t vorn_basecode_inclusion[];

// Fills conf for the named type (compared ignoring case; an unknown name is
// the hub chassis) and, with an element size above 0, allocates its slot
// array (the caller's for the life of the process). 0, or -1 for a null
// argument or a failed allocation.
int conf_SysType(const char* name, int elementSize, SysTypeConf* conf);
// The system type names the table knows ("Morvessa", "Ondessa", "SOLO",
// "VORN"): the i-th, or null past the last.
const char* sysTypeNameAt(size_t i);
// The table's spelling of a system type name (compared ignoring case), or
// null when the name is none of them.
const char* sysTypeName(const char* name);
// The shape of the named type as conf_SysType gives it (slots, power
// supplies, chassis bit, inclusion list), with no slot array and without
// touching the definition link: for the simulated board and the launcher.
// 0, or -1 for a null argument.
int sysTypeShape(const char* name, SysTypeConf* conf);
