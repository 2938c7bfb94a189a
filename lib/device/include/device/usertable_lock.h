// The lock of the operator accounts: the user table rows and the password
// files they stand beside. Every change of an account takes it from its
// read of the table to its last write (the row, the password backup), so
// that two sessions never choose a row from the same copy; the server's
// start-up takes it while it sets the fixed rows and reconciles the table
// with the password files.
//
// An advisory lock (flock) on kUserTableLockPath, which the server makes at
// each start (db_init) for root and the group root (plat::kIpcMode). The
// kernel lets it go when its holder's descriptor closes, a holder that dies
// included. It is never held while an operator types: a holder does only
// the work of one change, each of whose exchanges has a deadline of its own.
#pragma once

#include "platform/fd.h"

inline constexpr const char* kUserTableLockPath = "/var/run/zelv-users.lock";

namespace device {

class UserTableLock {
   public:
    UserTableLock() = default;
    UserTableLock(const UserTableLock&) = delete;
    UserTableLock& operator=(const UserTableLock&) = delete;

    // Waits until the lock is held. False (errno set) when the lock file
    // cannot be opened or locked: the caller changes nothing then. A held
    // lock is taken again at once.
    bool take();
    void release() { fd_.reset(); }
    bool held() const { return fd_.valid(); }

   private:
    plat::Fd fd_;
};

// Makes the lock file (or takes the one there, in the mode and group of
// the shared objects); for the server's start-up. False (logged) when it
// cannot.
bool makeUserTableLock();

}  // namespace device
