// Access to the objects the chassis' processes share: the message queues,
// their key files, the shared memory segments and the EEPROM semaphore.
// Each is read and written by its owner and the group root only: the
// daemons run as root and the operator accounts are in group root, and no
// other local account may reach them.
#pragma once

#include <sys/types.h>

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

}  // namespace plat
