// Binding of the Unix sockets that only the system's own processes (root)
// may reach: the socket file gets mode 0600 right after the bind, whatever
// the process's umask (which is left alone: other threads create files).
#pragma once

#include <sys/un.h>

namespace plat {

// Binds fd to addr (a path address) and sets the socket file to 0600.
// 0, or -1 with errno set; a socket file whose mode could not be set is
// removed again.
int bindOwnerOnly(int fd, const sockaddr_un& addr);

}  // namespace plat
