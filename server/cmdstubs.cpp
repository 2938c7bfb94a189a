// Commands whose handlers are not built yet: each answers "Not supported"
// and fails. A command moves out of this file into its own when it is built.
#include <cstdio>

#include "msg/replies.h"
#include "server.h"

namespace {

int notSupported(char* reply) {
    std::snprintf(reply, kCmdReplySize, "%s", kAnsNotSupported);
    return -1;
}

}  // namespace

int doDownload(const char*, char* reply) {
    return notSupported(reply);
}
int doReboot(const char*, char* reply) {
    return notSupported(reply);
}
