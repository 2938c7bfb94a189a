// The download status file that the server writes: its first line is the
// state of the last software download.
#include <cstdio>

#include "clnt/clntcore.h"
#include "msg/resptable.h"
#include "platform/root.h"

void getDownloadStatus(char* buf, size_t size) {
    if (!buf || size == 0) return;
    std::FILE* f = std::fopen(plat::rootPath(kDownloadFlagPath).c_str(), "r");
    if (!f) {
        std::snprintf(buf, size, "%s", "No download");
        return;
    }
    if (!std::fgets(buf, (int)size, f)) std::snprintf(buf, size, "%s", "Reading status failed");
    std::fclose(f);
}
