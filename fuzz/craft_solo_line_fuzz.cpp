// The single-unit craft interface's typed line, as an operator types it:
// the dispatch over the 13 commands and the unit's attribute table, the
// help words, the listings; and a notification text as the event thread
// receives it. The operator never has the administration right (so no
// maintenance command runs), and the commands that wait for more input or
// end the session are left out. A download is marked in progress in a
// stand-in root, so that a request is answered "NA" at once instead of
// reaching a server.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "craft_root.h"
#include "msg/resptable.h"
#include "platform/bigendian.h"
#include "solo.h"

namespace {

bool leftOut(const char* line) {
    char copy[kCmdLineSize];
    std::snprintf(copy, sizeof copy, "%s", line);
    char* save = nullptr;
    const char* word = strtok_r(copy, "\t \n\r", &save);
    return word && (strcasecmp(word, "UserPassword") == 0 || strcasecmp(word, "logout") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The table first: under a root the path would be taken inside it.
    solo::numParsed = loadCliDef(ZELV_SOURCE_DIR "/sim/def/saedfa20.xml", solo::arrAttrCli.attr);
    if (solo::numParsed < 1) {
        std::fprintf(stderr, "craft_solo_line: no attribute in the definition file\n");
        std::abort();
    }
    fuzzroot::makeCraftRoot();
    max_num_slots = 1;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the answers
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte: the operator's rights (never administration) and
    // whether the rest is a typed line or a notification text.
    std::memset(&loginRecord, 0, sizeof loginRecord);
    std::memcpy(loginRecord.name, "oper", 4);
    setBe32(loginRecord.permission, data[0] & (kPermRead | kPermWrite));
    if (data[0] & 0x80) {
        CommMsg msg{MSG_TYPE_NOTIFY, {}};
        std::memcpy(msg.text, data + 1, std::min(size - 1, sizeof msg.text - 1));
        solo::checkForNotification(&msg);
        return 0;
    }
    char line[kCmdLineSize] = {};
    std::memcpy(line, data + 1, std::min(size - 1, sizeof line - 1));
    if (!leftOut(line)) solo::processCmd(line, &loginRecord);
    return 0;
}
