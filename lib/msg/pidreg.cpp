// The pid registry line of a daemon and the download flag of the server.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "msg/resptable.h"
#include "platform/root.h"

namespace {

constexpr int kCmdlineMax = 4095;
constexpr int kFlagLineMax = 99;

// The first string of the process's command line, as it was started (read
// from the host's /proc as it is); empty when it cannot be read.
void ownName(char* name, size_t size) {
    name[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/cmdline", (long)getpid());
    FILE* fp = std::fopen(path, "r");
    if (!fp) return;
    size_t n = std::fread(name, 1, size - 1, fp);
    std::fclose(fp);
    name[n] = '\0';
    // The first zero-terminated string ends the name; so does a line end.
    name[std::strcspn(name, "\n")] = '\0';
}

}  // namespace

int procStorePid(const char* mode) {
    if (!mode) return -1;
    FILE* fp = std::fopen(plat::rootPath(kPidRegistryPath).c_str(), mode);
    if (!fp) return -1;
    char name[kCmdlineMax + 1];
    ownName(name, sizeof name);
    int written = std::fprintf(fp, "%ld %s\n", (long)getpid(), name);
    // A line that did not reach the file is not registered.
    if (std::fclose(fp) != 0 || written < 0) return -1;
    return 0;
}

pid_t procServerPid() {
    FILE* fp = std::fopen(plat::rootPath(kPidRegistryPath).c_str(), "re");
    if (!fp) return -1;
    long pid = -1;
    // The server's line is the first: it starts the file anew.
    if (std::fscanf(fp, "%ld", &pid) != 1 || pid <= 0) pid = -1;
    std::fclose(fp);
    return pid_t(pid);
}

int isDownloadInProgress() {
    FILE* fp = std::fopen(plat::rootPath(kDownloadFlagPath).c_str(), "r");
    if (!fp) return 0;
    char line[kFlagLineMax + 1];
    char* got = std::fgets(line, sizeof line, fp);
    std::fclose(fp);
    return got && std::strstr(line, "in progress") ? 1 : 0;
}
