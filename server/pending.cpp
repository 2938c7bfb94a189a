// Pending table of requests forwarded to the line-card daemon, and the
// memory of entries dropped by age that recognises their late answers.
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "server.h"

ReqIdEntry reqIdBuf[kPendingEntries];

namespace {

struct DroppedEntry {
    int32_t id;  // -1 = unused
    char srcName[31];
    uint32_t stamp;  // uptime when dropped
};

DroppedEntry dropped[kLateAnswerMemory];
int droppedNext;  // ring position of the next drop

// Refusals of a full table: the first is logged at once, then at most one
// line a second with the count of refusals since the last line, and the
// count left when the table takes a request again. Every refused request
// is still answered; only the log is spared a line each.
constexpr int64_t kRefusalLogPeriodMs = 1000;
bool refusalLogged = false;
int64_t refusalLoggedAt = 0;
int refusalsUnlogged = 0;

void logRefusals() {
    if (refusalsUnlogged == 1)
        plat::logMsg(LOG_ERR, "No space left in reqIdBuf");
    else
        plat::logMsg(LOG_ERR, "No space left in reqIdBuf, %d requests refused", refusalsUnlogged);
    refusalLogged = true;
    refusalLoggedAt = plat::monotonicMs();
    refusalsUnlogged = 0;
}

void refused() {
    refusalsUnlogged++;
    if (!refusalLogged || plat::monotonicMs() - refusalLoggedAt >= kRefusalLogPeriodMs)
        logRefusals();
}

bool sameSource(const char* a, const char* b) {
    return std::strncmp(a, b, 30) == 0;
}

void rememberDrop(const ReqIdEntry& e, uint32_t now) {
    DroppedEntry& d = dropped[droppedNext];
    droppedNext = (droppedNext + 1) % kLateAnswerMemory;
    d.id = e.id;
    std::memcpy(d.srcName, e.srcName, sizeof d.srcName);
    d.stamp = now;
}

}  // namespace

void clearPending() {
    for (auto& e : reqIdBuf) {
        e.id = -1;
        e.srcName[0] = '\0';
        e.stamp = 0;
    }
    for (auto& d : dropped) d.id = -1;
    droppedNext = 0;
    refusalLogged = false;
    refusalsUnlogged = 0;
}

int reservePending(int32_t id, const char* src) {
    uint32_t now = plat::uptime();
    for (int i = 0; i < kPendingEntries; i++) {
        ReqIdEntry& e = reqIdBuf[i];
        if (e.id != -1 && now - e.stamp > kPendingMaxAgeSec) {
            plat::logMsg(LOG_INFO, "reqId %d removed, older than %d sec", e.id,
                         (int)(now - e.stamp));
            rememberDrop(e, now);
            e.id = -1;
        }
        if (e.id == -1) {
            e.id = id;
            std::snprintf(e.srcName, sizeof e.srcName, "%s", src);
            e.stamp = now;
            if (refusalsUnlogged > 0) logRefusals();
            return i;
        }
    }
    refused();
    return -1;
}

int findPending(int32_t id, const char* src) {
    for (int i = 0; i < kPendingEntries; i++)
        if (reqIdBuf[i].id != -1 && reqIdBuf[i].id == id && sameSource(reqIdBuf[i].srcName, src))
            return i;
    return -1;
}

void freePending(int entry) {
    if (entry < 0 || entry >= kPendingEntries) return;
    reqIdBuf[entry].id = -1;
    reqIdBuf[entry].srcName[0] = '\0';
    reqIdBuf[entry].stamp = 0;
}

void dropPendingOfSource(const char* src) {
    for (int i = 0; i < kPendingEntries; i++)
        if (reqIdBuf[i].id != -1 && sameSource(reqIdBuf[i].srcName, src)) freePending(i);
    for (auto& d : dropped)
        if (d.id != -1 && sameSource(d.srcName, src)) d.id = -1;
}

bool takeLateAnswer(int32_t id, const char* src) {
    uint32_t now = plat::uptime();
    for (auto& d : dropped) {
        if (d.id == -1) continue;
        if (now - d.stamp > kLateAnswerKeepSec) {
            d.id = -1;
            continue;
        }
        if (d.id == id && sameSource(d.srcName, src)) {
            d.id = -1;
            return true;
        }
    }
    return false;
}
