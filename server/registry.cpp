// Client registry: the server side of registration and release, the queue
// key of each client, and the relay of notifications.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fd.h"
#include "platform/log.h"
#include "platform/root.h"
#include "server.h"

char clientSrc[kMaxClients][kClientNameLen];
char clientUnregSrc[kMaxClients][kClientNameLen];
key_t clientKeyArray[kMaxClients];

namespace {

void clearSlot(int n) {
    clientSrc[n][0] = '\0';
    clientUnregSrc[n][0] = '\0';
    clientKeyArray[n] = -1;
}

int slotOf(const char* name) {
    for (int n = 0; n < kMaxClients; n++)
        if (clientSrc[n][0] && std::strcmp(clientSrc[n], name) == 0) return n;
    return -1;
}

int freeSlot() {
    for (int n = 0; n < kMaxClients; n++)
        if (!clientSrc[n][0]) return n;
    return -1;
}

// True when no process of that pid runs: /proc/<pid> is missing, or it is
// a process that has ended and waits to be reaped. Any doubt counts as
// running.
bool processGone(long pid) {
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(stat.c_str(), "r");
    if (!f) return errno == ENOENT;
    char line[512];
    bool ok = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    // The state follows the command name, which is in parentheses and may
    // itself hold them.
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

// A session or line-card daemon that ended without releasing its slot
// would hold it for ever: such a slot is taken back when the table is full.
int reclaimDeadSlot() {
    for (int n = 0; n < kMaxClients; n++) {
        long pid = registeredPid(clientSrc[n]);
        if (pid <= 0 || !processGone(pid)) continue;
        plat::logMsg(LOG_INFO, "slot %d of %s reclaimed, process gone\n", n, clientSrc[n]);
        clearSlot(n);
        return n;
    }
    return -1;
}

// The key file of a client's queue by the kind of its name, or "" when the
// name is of no known kind.
std::string keyFileFor(const char* name, int slot) {
    if (std::strstr(name, "adc")) return kAdcKeyFile;
    if (std::strstr(name, "clnt")) return kClntKeyFilePrefix + std::to_string(slot);
    if (std::strstr(name, "snmpd")) return kSnmpdKeyFile;
    if (std::strstr(name, "http")) return kHttpKeyFile;
    return "";
}

// Creates the key file of a client's queue when it is missing (see
// ZVopenKeyFile: never through a link, never a pipe that would block the
// broker, an existing file not truncated: its inode alone makes the key).
key_t makeKeyFile(const std::string& path) {
    plat::Fd fd = ZVopenKeyFile(path.c_str());
    if (!fd) {
        if (errno == EINVAL)
            plat::logMsg(LOG_ERR, "key file %s is not a regular file", path.c_str());
        else
            plat::logFault(LOG_ERR, "updateRegistry", __LINE__, errno);
        return -1;
    }
    return ZVkeyOf(path.c_str());
}

int registerName(const char* fullName) {
    char name[kClientNameLen];
    std::snprintf(name, sizeof name, "%s", fullName);
    if (!name[0]) return -1;
    int n = slotOf(name);
    if (n >= 0) {
        std::fputs("Duplicate - using old value\n", stderr);
        dropPendingOfSource(name);
        return n;
    }
    n = freeSlot();
    if (n < 0) n = reclaimDeadSlot();
    if (n < 0) {
        std::fputs("Exceeded registration\n", stderr);
        return -1;
    }
    std::string keyFile = keyFileFor(name, n);
    if (keyFile.empty()) return -1;
    key_t key = makeKeyFile(keyFile);
    if (key == -1) return -1;
    // Made here as root: a queue a departed session's account left in the
    // slot, which the newcomer of another account could not replace, is.
    // The SNMP agent's queue is its own (it may run under an account of its
    // own): taken as it made it, or made in its group.
    const bool agent = keyFile == kSnmpdKeyFile;
    if ((agent ? ZVopenAgentClientQueue(key, snmpAgentGroup()) : ZVopenClientQueue(key)) < 0) {
        plat::logFault(LOG_ERR, "updateRegistry", __LINE__, errno);
        return -1;
    }
    // A reused slot starts clean: a late reply to the one who left must not
    // reach the newcomer.
    clearSlot(n);
    std::memcpy(clientSrc[n], name, sizeof name);
    clientKeyArray[n] = key;
    dropPendingOfSource(name);
    if (keyFile == kAdcKeyFile) forgetForwardKey();  // its key file may be new
    return n;
}

int releaseName(const char* name) {
    int n = slotOf(name);
    if (n < 0) return -1;
    std::snprintf(clientUnregSrc[n], kClientNameLen, "%s", name);
    std::snprintf(clientSrc[n], kClientNameLen, "%s", kUnregisterSrc);
    return n;
}

// "register" from a client's own source: an empty value releases the slot
// of that source; its answer is then routed by the remembered name.
int releaseOwn(const char* name, const char* source) {
    if (name[0]) return -1;
    int n = slotOf(source);
    if (n < 0) {
        std::fputs("Client not found in registration\n", stderr);
        return -1;
    }
    clientSrc[n][0] = '\0';
    std::snprintf(clientUnregSrc[n], kClientNameLen, "%s", source);
    return n;
}

}  // namespace

void clearRegistry() {
    for (int n = 0; n < kMaxClients; n++) clearSlot(n);
    forgetForwardKey();
}

long registeredPid(const char* name) {
    const char* digits = nullptr;
    if (std::strncmp(name, "clnt", 4) == 0)
        digits = name + 4;
    else if (std::strncmp(name, "adcMod", 6) == 0)
        digits = name + 6;
    if (!digits || !*digits) return -1;
    for (const char* p = digits; *p; p++)
        if (*p < '0' || *p > '9') return -1;
    if (std::strlen(digits) > 9) return -1;
    long pid = std::strtol(digits, nullptr, 10);
    return pid > 0 ? pid : -1;
}

int updateRegistry(const char* name, const char* source) {
    if (std::strcmp(source, kRegisterSrc) == 0) return registerName(name);
    if (std::strcmp(source, kUnregisterSrc) == 0) return releaseName(name);
    return releaseOwn(name, source);
}

key_t getKeyVal(const char* source) {
    if (std::strcmp(source, kRegisterSrc) == 0) return ZVkeyOf(kServerRegKeyFile);
    bool releasing = std::strcmp(source, kUnregisterSrc) == 0;
    for (int n = 0; n < kMaxClients; n++) {
        if (clientSrc[n][0] && std::strcmp(clientSrc[n], source) == 0) {
            // The release is complete: the slot is free. clientUnregSrc and
            // the key stay, so one late reply to the departed name is still
            // routed, until the slot is reused.
            if (releasing) clientSrc[n][0] = '\0';
            return clientKeyArray[n];
        }
        if (clientUnregSrc[n][0] && std::strcmp(clientUnregSrc[n], source) == 0) {
            clientUnregSrc[n][0] = '\0';
            return clientKeyArray[n];
        }
    }
    return -1;
}

void sendAll(const char* text) {
    for (int n = 0; n < kMaxClients; n++) {
        if (!clientSrc[n][0] || std::strstr(clientSrc[n], "adc")) continue;
        ZVsend(clientKeyArray[n], text, 1);
    }
}
