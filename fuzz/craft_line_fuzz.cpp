// The craft interface's command line, as an operator types it: the check
// for control characters and the line against the attribute table of the
// chassis' definition file (word, index, "modify", value, permission). A
// download is marked in progress in a stand-in root, so that a line that
// passes its checks is answered "NA" at once instead of reaching a server.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clnt/clntcore.h"
#include "craft_root.h"
#include "device/sysdb.h"
#include "msg/defload.h"
#include "msg/resptable.h"
#include "platform/bigendian.h"

namespace {

AttrCli gTable[kMaxAttrs];
int gRows = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The table first: under a root the path would be taken inside it.
    // A count of -1 tells of a defect in a row; the rows are filled all the
    // same: count them.
    loadCliDef(ZELV_SOURCE_DIR "/sim/def/Morvessa.xml", gTable);
    while (gRows < kMaxAttrs && gTable[gRows].baseLabel[0]) gRows++;
    if (gRows == 0) {
        std::fprintf(stderr, "craft_line: no attribute in the definition file\n");
        std::abort();
    }
    fuzzroot::makeCraftRoot();
    max_num_slots = 16;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the answers
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte: the operator's rights and the slot.
    UserEntry user{};
    std::memcpy(user.name, "oper", 4);
    setBe32(user.permission, data[0] & kPermAll);
    setBe32(user.used, 1);
    const int slot = (data[0] >> 4) % 17;
    char line[kCmdLineSize] = {};
    std::memcpy(line, data + 1, std::min(size - 1, sizeof line - 1));
    checkForControlChars(line);
    processCmdToServer(line, gTable, gRows, slot, &user, 0);
    return 0;
}
