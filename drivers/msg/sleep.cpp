#include <time.h>

#include <cerrno>

#include "modmsg/channels.h"

int zelv_uc_usleep(unsigned long microseconds) {
    struct timespec ts = {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000L};
    int rc;
    // An interrupted sleep goes on with the time that was left.
    while ((rc = nanosleep(&ts, &ts)) != 0 && errno == EINTR) {
    }
    return rc;
}
