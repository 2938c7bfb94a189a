// A provision spec as a definition file gives it (the `http` text of a
// settable attribute): its fields, its option groups, and the controls of
// the system command page and of a slot's setting forms written from it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "httpd.h"
#include "pagegen.h"
#include "pagewriters.h"
#include "platform/root.h"
#include "provspec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Values are read for slot 0 (never from the value cache) under a root
    // that does not exist: no queue or segment of this host is reached, and
    // every value reads NA.
    static const bool rooted = [] {
        const bool set = ::setenv("ZELV_ROOT", "/nonexistent/zelv-fuzz-root", 1) == 0;
        plat::rootReload();
        return set;
    }();
    static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    (void)rooted;
    max_num_slots = 4;
    system_compat = SYSTEM_COMPAT_MORVESSA;
    AttrCliTable table{};
    AttrCli& a = table.attr[0];
    a.baseCode = 231;
    std::strcpy(a.baseLabel, "Mode");
    a.numIndex = size > 0 ? 1 + data[0] % 4 : 1;
    a.set = 1;
    a.help = "";
    const size_t n = size > 1 ? std::min(size - 1, sizeof a.http - 1) : 0;
    if (n) std::memcpy(a.http, data + 1, n);
    table.count = 1;

    ProvSpec spec;
    if (http_readProvSpec(a.http, &spec)) {
        ProvGroup groups[kProvGroupsMax];
        if (http_provGroups(spec, groups))
            for (const ProvGroup& g : groups) http_rangeWord(g, 0);
    }
    PageOut out{sink};
    http_createProvisionOptions(out, &a);
    http_genProvisionChannelRows(out, &a, 0, &table);
    return 0;
}
