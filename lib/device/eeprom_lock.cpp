#include "eeprom_lock.h"

#include <semaphore.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include "device/eeprom.h"
#include "platform/ipc_access.h"
#include "platform/log.h"

namespace device {

namespace {

// Never destroyed: any thread may take the lock while exit handlers run.
std::string& gSemName = *new std::string(kEepromSemName);
std::once_flag gSemOnce;
sem_t* sem_eeprom = nullptr;

sem_t* semaphore() {
    std::call_once(gSemOnce, [] {
        // The mode and group are set on the semaphore's file, not through
        // the process's umask; one another uid made is replaced.
        sem_t* s = plat::openSemaphore(gSemName.c_str(), 1);
        if (s == SEM_FAILED) plat::fatalx("sem_open error\n");
        sem_eeprom = s;
    });
    return sem_eeprom;
}

// A count above 1 (left by an older release race) would let two holders in;
// the new holder takes the surplus back.
void drainSurplus(sem_t* s) {
    int value = 0;
    while (sem_getvalue(s, &value) == 0 && value > 0 && sem_trywait(s) == 0) {
    }
}

}  // namespace

EepromLock::EepromLock(const char* brokenMsg) {
    sem_t* s = semaphore();
    timespec deadline;
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) plat::fatalx("clock_gettime error\n");
    deadline.tv_nsec += kEepromLockWaitNs;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += deadline.tv_nsec / 1000000000L;
        deadline.tv_nsec %= 1000000000L;
    }
    // A signal only interrupts the wait: it goes on until the same deadline.
    while (sem_timedwait(s, &deadline) != 0) {
        if (errno == EINTR) continue;
        if (errno != ETIMEDOUT) plat::fatalx("%s", brokenMsg);
        plat::logMsg(LOG_ERR, "%s", brokenMsg);
        return;  // the holder is taken for dead: go on as the holder
    }
    drainSurplus(s);
}

void EepromLock::release() {
    if (!held_) return;
    held_ = false;
    // Post only a lock that is held (count 0): after a timed-out wait the
    // slow holder may have posted already, and a second post would let two
    // processes in from then on.
    int value = 0;
    if (sem_getvalue(sem_eeprom, &value) != 0) plat::fatalx("sem_post error\n");
    if (value <= 0 && sem_post(sem_eeprom) != 0) plat::fatalx("sem_post error\n");
}

}  // namespace device

void eepromSemNameForTest(const char* name) {
    device::gSemName = name;
}
