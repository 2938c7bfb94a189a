// typelink: at boot, repairs the stored system type when it is not one of
// the four known types and points the generic program names under
// /bin/Zelv and the system definition link /bin/Zelv/def/ZelVanta.xml to
// the builds and the definition file of that type.
#pragma once

#include <cstdint>
#include <cstdio>

struct SystemTypeEntry {
    const char* name;    // stored system type; null in the end row
    const char* suffix;  // of the builds: "clnt-<suffix>", ...
    uint32_t compat;     // SystemCompat bit
};

// SOLO, Morvessa, Ondessa, VORN, then the end row.
extern const SystemTypeEntry system_type_list[];

inline constexpr const char* kProgramDir = "/bin/Zelv";
inline constexpr const char* kDefaultSystemType = "VORN";

// Replaces the link /bin/Zelv/<name> with a symbolic link to target
// (relative to /bin/Zelv), at once: no moment passes without the name.
// Nothing for a null target. 0, or -1 with the path and the error printed
// on out.
int link_exec(const char* name, const char* target, FILE* out);
// The same for /bin/Zelv/def/ZelVanta.xml and the bare definition file name.
int link_xml(const char* file, FILE* out);

// The whole run, its messages on out: 0; 1 when a link could not be made;
// -1 when the system database cannot be read.
int typelink_run(FILE* out);
