// The board's network calls: the interface address list, interface
// requests and the host name.
#include <sys/ioctl.h>
#include <unistd.h>

#include "../board.h"

namespace plat::board {

int getIfAddrs(ifaddrs** list) {
    return ::getifaddrs(list);
}

void freeIfAddrs(ifaddrs* list) {
    if (list) ::freeifaddrs(list);
}

int ifRequest(int fd, unsigned long request, ifreq* ifr) {
    return ::ioctl(fd, request, ifr);
}

int setHostName(const char* name, size_t len) {
    return ::sethostname(name, len);
}

}  // namespace plat::board
