// Access to the objects the chassis' processes share: the message queues,
// their key files, the shared memory segments and the EEPROM semaphore.
// Each is read and written by its owner and the group root only: the
// daemons run as root and the operator accounts are in group root, and no
// other local account may reach them. The outside SNMP agent's two queues
// are the exception: the agent's group may read them (lib/msg,
// ZVopenAgentQueue).
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <cstddef>

namespace plat {

inline constexpr mode_t kIpcMode = 0660;
inline constexpr gid_t kIpcGroup = 0;

// Each brings an object just opened or created to kIpcMode in kIpcGroup
// when it is not so already. A caller that may not change the object (it
// is neither its owner nor root) leaves it as it is: false then, and also
// on any other failure (errno set); true when it is right. A file of an
// account outside group root keeps its group (only the mode is set).
bool restrictFile(int fd);
bool restrictQueue(int msqid);
bool restrictSegment(int shmid);
// The file behind the named semaphore name ("/eepromsem"), which sem_open
// does not hand out.
bool restrictSemaphore(const char* name);

// True when an object of owner uid and creator cuid is the chassis' own:
// each is root or this process's effective uid. The owner of a System V
// object may hand it to any uid, so the creator is checked too; a file has
// one owner only (pass it twice).
bool chassisOwned(uid_t uid, uid_t cuid);

// The opens below take an existing object only when it is the chassis'
// own (then brought to kIpcMode in kIpcGroup when the caller may); one of
// another uid is removed, with a warning in the log, and made again
// exclusively. -1 (SEM_FAILED) with errno set when the object cannot be
// had, EPERM when a foreign one cannot be removed by this caller.

// The message queue of key, created when missing.
int openQueue(key_t key);
// A queue that the chassis only writes to and an outside reader of group
// reads: one made here is kIpcMode in group; an existing one is taken when
// the chassis (root or this uid) made it, or, when group is a group of the
// reader's own (not kIpcGroup), a member of group did (its creator's
// group, which its owner cannot change): every member of group root could
// make one of that group. One the chassis made at kIpcMode is brought to
// group (a group named since); any other taken is left as it stands. One
// of any other account is replaced. *created (may be null) tells whether
// this call made it.
int openReaderQueue(key_t key, gid_t group, bool* created);
// The segment of key and size. With create, made when missing (*created
// tells whether this call made it, zero-filled); without, only an existing
// one (ENOENT when there is none, or when a foreign one was removed).
int openSegment(key_t key, size_t size, bool create, bool* created);
// The named semaphore name ("/eepromsem"), created with value when missing.
sem_t* openSemaphore(const char* name, unsigned value);

}  // namespace plat
