// The table of the stand-ins' further roles and what they share.
#include "roles.h"

#include <cstdio>
#include <fstream>

#include "platform/root.h"
#include "standins.h"

namespace standin {

namespace {

// Turns a program name into the function that plays it, and gives those functions their shared
// fault lookup, error exit and path check. The launcher's name must match a row exactly.
struct RoleRow {
    const char* name;
    Role run;
};

constexpr RoleRow kRoles[] = {
    {"ifconfig", ifconfig}, {"ip", ip}, {"route", route},
    {"wget", wget},         {"mv", mv}, {"reboot", reboot},
};

}  // namespace

Role findRole(const std::string& name) {
    for (const RoleRow& r : kRoles)
        if (name == r.name) return r.run;
    return nullptr;
}

// Reads the file anew at each call; no file means no fault. The network applets share the file
// "busybox", one word each.
bool faultOn(const std::string& program, const std::string& word) {
    std::ifstream in(plat::rootPath(std::string(kStandinFaults) + "/" + program));
    for (std::string line; std::getline(in, line);)
        if (line == word) return true;
    return false;
}

int fail(const std::string& who, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", who.c_str(), why.c_str());
    return 1;
}

bool rootedPath(const std::string& boardPath, std::string& host) {
    // The search also refuses names that merely start with two dots, such as "/a/..b"; host is
    // then unchanged.
    if (boardPath.empty() || boardPath[0] != '/' || boardPath.find("/..") != std::string::npos)
        return false;
    host = plat::rootPath(boardPath);
    return true;
}

}  // namespace standin
