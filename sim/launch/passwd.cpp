// backup-passwd: an account appended by hand to the root's etc/passwd (the
// SNMP agent's, say) is lost at the next start, which puts the password
// file back from its checked backup. This copies the file to the backup
// and writes its checksum with the server's own routine, under the
// accounts' lock while a chassis runs, as every account change does.
#include <cstdio>
#include <cstdlib>

#include "device/dbinit.h"
#include "device/usertable_lock.h"
#include "launch.h"
#include "platform/log.h"
#include "platform/root.h"

namespace launch {

int backupPasswd(const Options& o) {
    if (::setenv("ZELV_ROOT", o.root.c_str(), 1) != 0) {
        std::perror("chassis: setenv");
        return 1;
    }
    plat::rootReload();
    // No lock file: no server has started in this root, nothing to wait for.
    device::UserTableLock accounts;
    accounts.take();
    if (passwd_backup() != 0) {
        std::fprintf(stderr, "chassis: %s could not be copied to %s (see %s)\n",
                     inRoot(o.root, kPasswdFile).c_str(),
                     inRoot(o.root, passwdBackupPath()).c_str(),
                     inRoot(o.root, plat::kLogFile).c_str());
        return 1;
    }
    std::printf("chassis: %s backed up to %s, with its checksum\n",
                inRoot(o.root, kPasswdFile).c_str(), inRoot(o.root, passwdBackupPath()).c_str());
    return 0;
}

}  // namespace launch
