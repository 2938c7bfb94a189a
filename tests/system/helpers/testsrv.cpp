// A small stand-in of the server for the system tests, built on the
// messaging library: it reads the server queue, answers registrations on
// the registration queue (six registry slots, a repeated name keeps its
// slot, "FAILED" for a name of no known kind or a full table), echoes every
// request of a registered client back to that client's queue as a reply,
// and relays every notification to the registered clients but the
// line-card daemon. Like the server it starts the pid registry with its
// own line.
#include <sys/types.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/log.h"

namespace {

constexpr int kSlots = 6;
// Registry slot n holds the name registered there ("" when free).
std::array<std::string, kSlots> gRegistry;

bool knownKind(const std::string& name) {
    for (const char* kind : {"adc", "clnt", "snmpd", "http"})
        if (name.find(kind) != std::string::npos) return true;
    return false;
}

// The key file of the queue that the client of a slot reads.
std::string keyFileOf(int slot) {
    const std::string& name = gRegistry[slot];
    if (name.find("adc") != std::string::npos) return kAdcKeyFile;
    if (name.find("clnt") != std::string::npos) return "/tmp/clnt" + std::to_string(slot);
    return "/tmp/" + name;
}

int slotOf(const std::string& name) {
    for (int i = 0; i < kSlots; ++i)
        if (gRegistry[i] == name) return i;
    return -1;
}

// The slot for a registering name, or -1 when it is refused.
int registerName(const std::string& name) {
    if (name.empty() || !knownKind(name)) return -1;
    int slot = slotOf(name);
    if (slot >= 0) return slot;
    for (int i = 0; i < kSlots; ++i) {
        if (gRegistry[i].empty()) {
            gRegistry[i] = name;
            return i;
        }
    }
    return -1;
}

void setValue(NotifyStruct& n, const char* value) {
    std::snprintf(n.value, sizeof n.value, "%s", value);
}

void answerRegistration(const ReqStruct& req) {
    int slot = registerName(req.value);
    NotifyStruct n;
    initNotifyStruct(&n, &req);
    setValue(n, slot < 0 ? kRegisterFailed : std::to_string(slot).c_str());
    if (ZVsend(ZVkeyOf(kServerRegKeyFile), createResponseStr(&n), 0) != 0)
        plat::logMsg(LOG_ERR, "testsrv: cannot answer the registration of %s", req.value);
}

void echo(const ReqStruct& req) {
    int slot = slotOf(req.src);
    if (slot < 0) {
        plat::logMsg(LOG_WARNING, "testsrv: request from unregistered %s dropped", req.src);
        return;
    }
    NotifyStruct n;
    initNotifyStruct(&n, &req);
    setValue(n, req.value);
    if (ZVsend(ZVkeyOf(keyFileOf(slot).c_str()), createResponseStr(&n), 0) != 0)
        plat::logMsg(LOG_ERR, "testsrv: cannot answer %s", req.src);
}

void relay(const char* text) {
    for (int i = 0; i < kSlots; ++i) {
        if (gRegistry[i].empty() || gRegistry[i].find("adc") != std::string::npos) continue;
        if (ZVsend(ZVkeyOf(keyFileOf(i).c_str()), text, 1) != 0)
            plat::logMsg(LOG_ERR, "testsrv: cannot relay to %s", gRegistry[i].c_str());
    }
}

void handle(const CommMsg& m) {
    ReqStruct req;
    NotifyStruct n;
    if (parseRequestStr(m.text, &req) == 0) {
        if (std::strcmp(req.src, kRegisterSrc) == 0 &&
            std::strcmp(req.attrLabel, kRegisterLabel) == 0)
            answerRegistration(req);
        else
            echo(req);
    } else if (parseResponseStr(m.text, &n) == 0) {
        relay(m.text);
    } else {
        plat::logMsg(LOG_WARNING, "testsrv: unreadable message dropped");
    }
}

}  // namespace

int main() {
    plat::logOpen("testsrv");
    initCommXml("server");
    if (procStorePid("w") != 0) {
        plat::logMsg(LOG_ERR, "testsrv: cannot write the pid registry");
        return 1;
    }
    if (ZVsrvrCommInit() != 0) {
        plat::logMsg(LOG_ERR, "testsrv: cannot open the server queue");
        return 1;
    }
    plat::logMsg(LOG_INFO, "testsrv: ready");
    for (;;) {
        CommMsg* m = ZVrecv(0);
        if (m) handle(*m);
    }
}
