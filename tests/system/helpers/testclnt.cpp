// A small client for the system tests, built on the messaging library. It
// registers under the name of its one argument and prints
//   register <result> queue <id of its receive queue>
// then runs the lines of its standard input, one at a time:
//   req <attrLabel> [value]     sends a request to the server: "sent <id>"
//   notify <attrLabel> [value]  sends a notification (type 2): "sent <id>"
//   recv                        waits for one message of its queue and prints
//     got type=<t> id=<id> target=<target> attrLabel=<label> alarm=<word> value=<value>
//     (or "got type=<t> unreadable")
// and ends at the end of its input (exit 1 when registration failed).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "platform/log.h"

namespace {

// Splits "word rest" into the word and the rest (after one blank).
std::pair<std::string, std::string> split(const std::string& s) {
    size_t sp = s.find(' ');
    if (sp == std::string::npos) return {s, ""};
    return {s.substr(0, sp), s.substr(sp + 1)};
}

int sendRequest(const std::string& label, const std::string& value) {
    ReqStruct r;
    initReqStruct(&r);
    std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", label.c_str());
    std::snprintf(r.value, sizeof r.value, "%s", value.c_str());
    if (ZVsend(ZVgetServerKey(), createRequestStr(&r), 0) != 0) return -1;
    return r.id;
}

int sendNotification(const std::string& label, const std::string& value) {
    NotifyStruct n;
    initNotifyStruct(&n, nullptr);
    std::snprintf(n.attrLabel, sizeof n.attrLabel, "%s", label.c_str());
    std::snprintf(n.value, sizeof n.value, "%s", value.c_str());
    if (ZVsend(ZVgetServerKey(), createResponseStr(&n), 1) != 0) return -1;
    return n.id;
}

void receive() {
    CommMsg* m = ZVrecv(0);
    if (!m) {
        std::printf("got nothing\n");
        return;
    }
    NotifyStruct n;
    if (parseResponseStr(m->text, &n) != 0) {
        std::printf("got type=%ld unreadable\n", m->type);
        return;
    }
    std::printf("got type=%ld id=%d target=%s attrLabel=%s alarm=%s value=%s\n", m->type, n.id,
                n.target, n.attrLabel, getNotifyStr(n.alarm), n.value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: testclnt <registration name>\n");
        return 2;
    }
    plat::logOpen("testclnt");
    initCommXml(argv[1]);
    int rc = ZVclientCommInit(argv[1]);
    std::printf("register %d queue %d\n", rc, ZVrecvQueueId());
    std::fflush(stdout);
    if (rc != 0) return 1;

    std::string line;
    while (std::getline(std::cin, line)) {
        auto [cmd, rest] = split(line);
        auto [label, value] = split(rest);
        if (cmd == "req")
            std::printf("sent %d\n", sendRequest(label, value));
        else if (cmd == "notify")
            std::printf("sent %d\n", sendNotification(label, value));
        else if (cmd == "recv")
            receive();
        else
            std::printf("unknown command %s\n", cmd.c_str());
        std::fflush(stdout);
    }
    return 0;
}
