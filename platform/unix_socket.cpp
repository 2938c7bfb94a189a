#include "platform/unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

int bindOwnerOnly(int fd, const sockaddr_un& addr) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return -1;
    // fchmod of a socket descriptor does not reach the file: the path it is.
    if (::chmod(addr.sun_path, 0600) != 0) {
        int err = errno;
        ::unlink(addr.sun_path);
        errno = err;
        return -1;
    }
    return 0;
}

}  // namespace plat
