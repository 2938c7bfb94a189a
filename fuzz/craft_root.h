// The stand-in root of the craft line targets: a fresh folder named by
// ZELV_ROOT, with a download marked in progress so that a line that passes
// its checks is answered "NA" at once instead of reaching a server; removed
// at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "msg/resptable.h"
#include "platform/root.h"

namespace fuzzroot {

inline std::string& craftRoot() {
    static std::string root;
    return root;
}

// Aborts when the root cannot be made.
inline void makeCraftRoot() {
    char dir[] = "/tmp/zelv-fuzz-craft.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    craftRoot() = dir;
    setenv("ZELV_ROOT", dir, 1);
    plat::rootReload();
    std::filesystem::create_directories(craftRoot() + "/tmp");
    std::ofstream(craftRoot() + kDownloadFlagPath) << "Download in progress\n";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(craftRoot(), ec);
    });
}

}  // namespace fuzzroot
