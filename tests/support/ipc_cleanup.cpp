/*
 * Looks up System V queues and segments by their ftok key to remove them, and moves the calling
 * thread into a fresh IPC namespace and back, the old one held open in between.
 */
#include "testsupport/ipc_cleanup.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

PrivateIpc::PrivateIpc() {
    home_ = ::open("/proc/self/ns/ipc", O_RDONLY | O_CLOEXEC);
    // The handle is taken before unshare, because setns needs it for the way back.
    ok_ = home_ >= 0 && ::unshare(CLONE_NEWIPC) == 0;
}

PrivateIpc::~PrivateIpc() {
    if (ok_ && ::setns(home_, CLONE_NEWIPC) != 0) {
        // Every later test would look in the wrong namespace.
        std::perror("setns back to the program's IPC namespace");
        std::abort();
    }
    if (home_ >= 0) ::close(home_);
}

}  // namespace testsupport
