// What a stopped chassis must not leave behind: the System V queues of the
// key files under the root's /tmp, libpinctl's segment, the line-card
// daemon's slot segment, the SNMP agent's queue, the EEPROM semaphore and
// the EEPROM service queue. The programs never remove them (they outlive
// a program on the board); the launcher does, after the last one ended,
// and before a boot (what an earlier run or another uid left).
#include <eepromd/eeprom_msg.h>
#include <mqueue.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "device/eeprom.h"
#include "launch.h"
#include "msg/msgq.h"
#include "msg/shmslot.h"
#include "pinctl/segment.h"

namespace launch {

namespace fs = std::filesystem;

namespace {

void warn(const char* what, key_t key) {
    std::fprintf(stderr, "chassis: cannot remove %s of key 0x%x: %s\n", what, unsigned(key),
                 std::strerror(errno));
}

void removeQueue(key_t key) {
    int id = ::msgget(key, 0);
    if (id >= 0 && ::msgctl(id, IPC_RMID, nullptr) != 0) warn("queue", key);
}

void removeSegmentAndSemaphores(key_t key) {
    int id = ::shmget(key, 0, 0);
    if (id >= 0 && ::shmctl(id, IPC_RMID, nullptr) != 0) warn("segment", key);
    id = ::semget(key, 0, 0);
    if (id >= 0 && ::semctl(id, 0, IPC_RMID) != 0) warn("semaphores", key);
}

key_t keyOf(const std::string& path, int proj) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return -1;
    return ::ftok(path.c_str(), proj);
}

}  // namespace

void removeChassisIpc(const std::string& root) {
    std::error_code ec;
    // Every queue of the system is keyed by a file under /tmp: the server's,
    // its registration queue, the line-card daemon's, the web server's,
    // the SNMP agent's and one per craft session.
    for (const auto& e : fs::directory_iterator(inRoot(root, "/tmp"), ec)) {
        key_t key = keyOf(e.path().string(), kQueueProjId);
        if (key != -1) removeQueue(key);
    }
    key_t pinctl = keyOf(inRoot(root, pinctl::kShmKeyPath), pinctl::kShmProjectId);
    if (pinctl != -1) removeSegmentAndSemaphores(pinctl);
    removeSegmentAndSemaphores(kSlotShmKey);
    removeQueue(kSnmpNoticeQueueKey);
    if (::sem_unlink(kEepromSemName) != 0 && errno != ENOENT)
        std::fprintf(stderr, "chassis: sem_unlink %s: %s\n", kEepromSemName, std::strerror(errno));
    if (::mq_unlink(kEepromdQueue) != 0 && errno != ENOENT)
        std::fprintf(stderr, "chassis: mq_unlink %s: %s\n", kEepromdQueue, std::strerror(errno));
}

}  // namespace launch
