#include "testsupport/ipc_cleanup.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

namespace testsupport {

void removeQueue(const std::string& keyFile, int projectId) {
    const key_t key = ftok(keyFile.c_str(), projectId);
    const int id = key == -1 ? -1 : msgget(key, 0);
    if (id >= 0) msgctl(id, IPC_RMID, nullptr);
}

void removeSegment(const std::string& keyFile, int projectId) {
    const key_t key = ftok(keyFile.c_str(), projectId);
    const int id = key == -1 ? -1 : shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

}  // namespace testsupport
