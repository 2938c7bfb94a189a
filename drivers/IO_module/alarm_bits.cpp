// The local alarm bits file. A change is written to a temporary file beside
// it and renamed over it, so the reader in another process sees the old or
// the new value, never an empty file, and a link at the path is replaced,
// not followed.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "IO_module/board_signals.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/root.h"

std::atomic<uint16_t> alarm_transit{0};

namespace {

std::mutex gAlarmFileLock;
std::optional<uint16_t> gWritten;  // value now in the file, none before the first write

bool writeAlarmFile(uint16_t value) {
    const std::string path = plat::rootPath(kLocalAlarmBitsPath);
    char text[8];
    int n = std::snprintf(text, sizeof text, "%x", value);
    if (!plat::writeFileAtomic(path, text, (size_t)n, 0644)) {
        plat::logMsg(LOG_ERR, "Failed to write %s, errno %d\n", kLocalAlarmBitsPath, errno);
        return false;
    }
    return true;
}

}  // namespace

void set_uP_ALM(int) {
    std::lock_guard<std::mutex> lock(gAlarmFileLock);
    const uint16_t value = alarm_transit.load();
    if (gWritten == value) return;
    if (writeAlarmFile(value)) gWritten = value;
}
