// The privileged command service's line, as it arrives on port 4001: the
// check that accepts one of the account command lines or refuses it. The
// accounts are those of a stand-in root made once for the run; nothing is
// run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "msg/suproc.h"
#include "platform/root.h"

namespace {

std::string gRoot;

bool inUserTable(const char* name) {
    return std::strcmp(name, "admin") == 0 || std::strcmp(name, "oper") == 0;
}

int noBackup() {
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/zelv-fuzz-suproc.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    gRoot = dir;
    setenv("ZELV_ROOT", dir, 1);
    plat::rootReload();
    std::filesystem::create_directories(gRoot + "/etc");
    std::ofstream(gRoot + "/etc/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                            "admin:x:1000:0:Linux User:/home/zelv:/bin/Zelv/clnt\n"
                                            "oper:x:1001:0:Linux User:/home/zelv:/bin/Zelv/clnt\n";
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gRoot, ec);
    });
    suproc_set_accounts({inUserTable, noBackup});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The service reads at most 499 bytes and ends the line at a zero byte.
    std::string line(reinterpret_cast<const char*>(data), size < 499 ? size : 499);
    suprocCheck(line.c_str());
    return 0;
}
