/*
 * Backs the supervision tests with a simulated EEPROM, a message queue read in the test process
 * and probe callbacks. The EEPROM and the queue are each set up once per process and removed at
 * exit, while the probe levels start afresh on each install.
 */
#include "chassis_env.h"

#include <fcntl.h>
#include <pinctl/segment.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "device/eeprom.h"
#include "msg/msgq.h"
#include "peer.h"
#include "platform/eeprom_window.h"
#include "testsupport/ipc_cleanup.h"

namespace lctest {

FakeProbes probes{};

namespace {

// Empty until the EEPROM is set up, which tells the exit handler whether there is a semaphore to
// unlink.
std::string semName;

void removeIpc() {
    const std::string r = root();
    testsupport::removeSegment(r + pinctl::kShmKeyPath, pinctl::kShmProjectId);
    testsupport::removeQueue(r + kServerKeyFile, kQueueProjId);
    if (!semName.empty()) sem_unlink(semName.c_str());
}

}  // namespace

void useEeprom() {
    // The static initializer runs once, so later calls only hand the same handle over again and
    // keep the cells as earlier tests left them.
    static int handle = [] {
        namespace fs = std::filesystem;
        const std::string r = root();
        for (const char* d : {"/usr/lib", "/dev", "/etc/zelv"}) fs::create_directories(r + d);
        std::ofstream(r + pinctl::kShmKeyPath).put('\0');
        std::ofstream(plat::eepromWindowFile(), std::ios::binary) << std::string(kEepromSize, '\0');
        // The process id keeps test processes running side by side off each other's semaphore.
        semName = "/lctest-" + std::to_string(getpid());
        eepromSemNameForTest(semName.c_str());
        std::atexit(removeIpc);
        return rtcInit();
    }();
    lcSetDevHandle(handle);
}

SysSlotEntry imageSlot(int slot) {
    SysSlotEntry e{};
    EepromReq req{};
    // Slots count from 1: slot 3 lies two entries past the start of the array. A failed read
    // leaves the entry all zero.
    req.offset = uint32_t(offsetof(SysInfo, slot) + sizeof(SysSlotEntry) * size_t(slot - 1));
    req.length = sizeof e;
    if (dsGetEeprom(lcDevHandle(), &req) == 0) std::memcpy(&e, req.data, sizeof e);
    return e;
}

std::vector<NotifyStruct> notifications() {
    static bool ready = [] {
        std::atexit(removeIpc);
        return ZVsrvrCommInit() == 0;
    }();
    std::vector<NotifyStruct> out;
    if (!ready) return out;
    while (CommMsg* m = ZVrecv(1)) {
        // Other message types are taken off the queue and dropped, as are notifications that do
        // not parse.
        if (m->type != MSG_TYPE_NOTIFY) continue;
        NotifyStruct n{};
        if (parseResponseStr(m->text, &n) == 0) out.push_back(n);
    }
    return out;
}

void useFakeProbes() {
    probes = FakeProbes{};
    // 1 means absent; the lambdas read the global at each call, so levels changed later take
    // effect without reinstalling.
    probes.presence.fill(1);
    lcProbes.presence = [](int, const UserInfo& u) {
        return u.channel < 10 ? probes.presence[u.channel] : -1;
    };
    lcProbes.supplyAlarm = [](int, const UserInfo& u) {
        return u.channel < 2 ? probes.supplyAlarm[u.channel] : 1;
    };
    lcProbes.fanAlarm = [](int, const UserInfo&) { return probes.fanAlarm; };
    lcProbes.alarmLine = [](int, const UserInfo&) { return probes.alarmLine; };
    lcProbes.localBits = [](int, int) { return probes.localBits; };
    lcProbes.hwVersion = [](int, uint8_t* v) {
        *v = probes.hwVersion;
        return 0;
    };
}

}  // namespace lctest
