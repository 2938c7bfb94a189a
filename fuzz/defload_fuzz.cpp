// Definition files, as every program loads them at start: the bytes are
// written to a file and read by each loader of the library.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "msg/defload.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char path[] = "/tmp/zelv-fuzz-defload.XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::abort();
    close(fd);
    gPath = path;
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(gPath.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    // Each load adds its help texts to the process's pool: start it afresh.
    helpOffset = 0;
    static AttrCli cli[kMaxAttrs];
    static AttrSrv srv[kMaxAttrs];
    static AttrSnmp snmp[kMaxAttrs];
    const int32_t list[] = {100, 900, kCodeListEnd};
    loadSrvDef(gPath.c_str(), srv);
    loadCliDef(gPath.c_str(), cli);
    loadCliDefByParts(gPath.c_str(), cli, DEF_MODE_SLOT, list);
    loadCliDefByParts(gPath.c_str(), cli, DEF_MODE_COMMON, list);
    loadSnmpDef(gPath.c_str(), snmp);
    loadSnmpDefByParts(gPath.c_str(), snmp, DEF_MODE_COMMON, list);
    return 0;
}
