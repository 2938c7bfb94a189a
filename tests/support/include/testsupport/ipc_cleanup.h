// Removal of the System V objects a test made under its root, so that none
// outlives the test program. Both find the object by the key of
// ftok(keyFile, projectId) and do nothing when there is none.
#pragma once

#include <string>

namespace testsupport {

// Removes the message queue of this key.
void removeQueue(const std::string& keyFile, int projectId);
// Removes the shared-memory segment of this key.
void removeSegment(const std::string& keyFile, int projectId);

// The calling thread in an IPC namespace of its own while this lives, and
// back in the one it came from afterwards, so that the later tests of the
// program see the queues and segments of the program's namespace again.
// ok() is false when no namespace could be had.
class PrivateIpc {
   public:
    PrivateIpc();
    ~PrivateIpc();
    PrivateIpc(const PrivateIpc&) = delete;
    PrivateIpc& operator=(const PrivateIpc&) = delete;
    bool ok() const { return ok_; }

   private:
    int home_ = -1;
    bool ok_ = false;
};

}  // namespace testsupport
