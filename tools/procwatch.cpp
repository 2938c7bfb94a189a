// procwatch: the registry checks and what follows a missing process.
#include "procwatch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "msg/resptable.h"
#include "platform/chassis_members.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/root.h"
#include "platform/shell.h"

namespace {

constexpr int kLineMax = 4095;

int statPath(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? 0 : errno;
}

// The first word of the line, cut to 7 characters; false for a blank line.
bool pidWord(const char* line, char (&word)[8]) {
    return std::sscanf(line, "%7s %*s", word) >= 1;
}

}  // namespace

const ProcwatchOps kProcwatchSystem = {statPath, plat::shellRun, plat::killAllProcesses};

Procwatch::~Procwatch() {
    if (registry) std::fclose(registry);
}

void procwatch_begin() {
    ::unlink(plat::rootPath(kPidRegistryPath).c_str());
}

int procwatch_check(Procwatch& w, const ProcwatchOps& ops, FILE* err) {
    if (!w.registry) {
        w.registry = std::fopen(plat::rootPath(kPidRegistryPath).c_str(), "r");
        if (!w.registry) {
            // Not fatal: a registry written later is watched from the next
            // check on, where ending here would leave the system unwatched.
            std::fprintf(err, "ERROR:Failed to open %s\n", kPidRegistryPath);
            plat::logMsg(LOG_ERR, "ERROR:Failed to open %s\n", kPidRegistryPath);
            return 0;
        }
    }
    std::rewind(w.registry);
    std::clearerr(w.registry);
    int missing = 0;
    char line[kLineMax + 1];
    while (std::fgets(line, sizeof line, w.registry)) {
        line[std::strcspn(line, "\n")] = '\0';
        char word[8];
        if (!pidWord(line, word)) continue;
        char path[32];
        std::snprintf(path, sizeof path, "/proc/%s/stat", word);
        if (ops.statPath(path) != ENOENT) continue;
        missing++;
        std::fprintf(err, "ERROR:Missing %s, restarting process\n", line);
        std::fflush(err);
        plat::logMsg(LOG_ERR, "ERROR:Missing %s, restarting process\n", line);
        ops.shell(kLogCopyLine);
        ops.shell(kSyncLine);
        ops.killAll();
    }
    return missing;
}

void procwatch_loop(Procwatch& w, const ProcwatchOps& ops, FILE* err, long rounds) {
    plat::Periodic period(kProcwatchPeriodMs);
    for (long done = 0; rounds < 0 || done < rounds; done++) {
        period.wait();
        procwatch_check(w, ops, err);
    }
}
