// server_peer: a client of the server for the system tests and the
// benchmark, playing the web server, a craft session, the SNMP agent or the
// line-card daemon.
//
//   server_peer NAME [--pid-name] [--answer] [--quiet]
//
// Registers under NAME (NAME followed by the own pid with --pid-name) and
// prints "registered NAME" and "queue QID" (the id of its own queue), or
// "register failed" and ends with status 1.
// Every message received afterwards is printed as "msg TYPE TEXT" with the
// text's line ends written \n and backslashes \\. With --answer it plays a
// line-card daemon that answers every request at once with "ok:" and the
// request's value; --quiet leaves received messages unprinted.
//
// Commands on standard input, one a line:
//   req ID LABEL SLOT VALUE...   a request (ID "-" takes the next id)
//   raw TEXT                     a request text as given (escaped as above)
//   answer ID SRC LABEL VALUE... a line-card answer to a forwarded request
//   notify VALUE...              a notification (type 2)
//   unregister                   the release request
// End of input ends the program without a release.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "msg/commxml.h"
#include "msg/msgq.h"
#include "peer_text.h"

namespace {

std::mutex printMutex;
std::string myName;

void say(const std::string& line) {
    std::lock_guard<std::mutex> lock(printMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sendText(const char* text, int urgent) {
    if (ZVsend(ZVgetServerKey(), text, urgent) != 0) say("send failed");
}

void sendReq(ReqStruct& req) {
    std::lock_guard<std::recursive_mutex> lock(commMutex());
    sendText(createRequestStr(&req), 0);
}

void answer(const CommMsg* msg) {
    ReqStruct req{};
    if (parseRequestStr(msg->text, &req) != 0) return;
    std::string value = std::string("ok:") + req.value;
    std::snprintf(req.value, sizeof req.value, "%s", value.c_str());
    sendReq(req);
}

void receiveLoop(bool answering, bool quiet) {
    bool failing = false;
    for (;;) {
        CommMsg* msg = ZVrecvRun(0, &failing);
        if (!msg) {
            // A removed queue (the chassis' power cycle) brings nothing more.
            if (errno == EIDRM || errno == EINVAL) return;
            continue;
        }
        CommMsg copy = *msg;
        if (!quiet) say("msg " + std::to_string(copy.type) + " " + peertext::escape(copy.text));
        if (answering && copy.type == MSG_TYPE_REQUEST) answer(&copy);
    }
}

std::string rest(std::istringstream& in) {
    std::string r;
    std::getline(in, r);
    if (!r.empty() && r[0] == ' ') r.erase(0, 1);
    return r;
}

void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    ReqStruct req;
    {
        std::lock_guard<std::recursive_mutex> lock(commMutex());
        initReqStruct(&req);
    }
    if (verb == "req") {
        std::string id, label;
        int slot = 1;
        in >> id >> label >> slot;
        if (id != "-") req.id = std::stoi(id);
        std::snprintf(req.attrLabel, sizeof req.attrLabel, "%s", label.c_str());
        req.slot = slot;
        std::snprintf(req.value, sizeof req.value, "%s", rest(in).c_str());
        sendReq(req);
    } else if (verb == "answer") {
        std::string src, label;
        in >> req.id >> src >> label;
        std::snprintf(req.src, sizeof req.src, "%s", src.c_str());
        std::snprintf(req.attrLabel, sizeof req.attrLabel, "%s", label.c_str());
        std::snprintf(req.value, sizeof req.value, "%s", rest(in).c_str());
        sendReq(req);
    } else if (verb == "raw") {
        sendText(peertext::unescape(rest(in)).c_str(), 0);
    } else if (verb == "notify") {
        std::lock_guard<std::recursive_mutex> lock(commMutex());
        NotifyStruct n;
        initNotifyStruct(&n, nullptr);
        std::snprintf(n.value, sizeof n.value, "%s", rest(in).c_str());
        sendText(createResponseStr(&n), 1);
    } else if (verb == "unregister") {
        std::snprintf(req.src, sizeof req.src, "%s", kUnregisterSrc);
        std::snprintf(req.attrLabel, sizeof req.attrLabel, "%s", kRegisterLabel);
        std::snprintf(req.value, sizeof req.value, "%s", myName.c_str());
        sendReq(req);
    } else {
        say("unknown command " + verb);
        return;
    }
    say("sent " + verb);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_peer NAME [--pid-name] [--answer] [--quiet]\n");
        return 2;
    }
    myName = argv[1];
    bool answering = false, quiet = false;
    for (int i = 2; i < argc; i++) {
        if (std::strcmp(argv[i], "--pid-name") == 0) myName += std::to_string(getpid());
        if (std::strcmp(argv[i], "--answer") == 0) answering = true;
        if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
    }
    initCommXml(myName.c_str());
    if (ZVclientCommInit(myName.c_str()) != 0) {
        say("register failed");
        return 1;
    }
    say("registered " + myName);
    say("queue " + std::to_string(ZVrecvQueueId()));
    std::thread(receiveLoop, answering, quiet).detach();
    std::string line;
    while (std::getline(std::cin, line))
        if (!line.empty()) command(line);
    return 0;
}
