// The request server on 127.0.0.1 port 4000: one connection at a time, one
// read of a forwarded form post, at most one reply, then the connection is
// closed. A post without a known user gets no reply at all. Only the
// superuser, the web server's own account and the outside HTTP server's
// are served: any other local process is closed on at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chassis.h"
#include "form.h"
#include "httpd.h"
#include "hub/shape.h"
#include "msg/suproc.h"
#include "platform/bounded_log.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/tcp_peer.h"
#include "platform/thread.h"
#include "request_port.h"

namespace {

constexpr int kBacklog = 200;
// A connection that sends nothing is given up after this long: one
// connection is served at a time, and a stalled one must not stop the rest.
// Only the HTTP server's CGI program and root get this far (any other peer
// is closed at once); the CGI program writes its post as soon as it is
// connected, which on a loaded machine can still take a while.
constexpr int kReadTimeoutMs = 5000;
constexpr int kReplyMax = 199;

struct Request {
    const PostFields& post;
    AttrCliTable* table;
    UserEntry* user;
};

bool hubPages() {
    return http_chassis().hubPages;
}

std::atomic<int> refreshRunning{0};

struct Detached {
    void* (*body)(void*);
    HttpThreadArg* arg;
};

void* runDetached(void* p) {
    std::unique_ptr<Detached> d(static_cast<Detached*>(p));
    d->body(d->arg);
    refreshRunning.fetch_sub(1);
    return nullptr;
}

// The thread starts with SIGINT blocked, so that the signal always reaches
// the request loop's wait.
void startDetached(void* (*body)(void*), const HttpThreadArg& arg) {
    auto* d = new Detached{body, new HttpThreadArg(arg)};
    sigset_t intr, old;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    pthread_sigmask(SIG_BLOCK, &intr, &old);
    refreshRunning.fetch_add(1);
    int rc = plat::startThread(runDetached, d);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) {
        refreshRunning.fetch_sub(1);
        plat::logFault(LOG_ERR, __func__, __LINE__, rc);
        delete d->arg;
        delete d;
    }
}

void syncTwice() {
    plat::syncFileSystems();
    plat::syncFileSystems();
}

int statusAlarm(Request& r, int status) {
    HttpPageWriters& w = http_pages();
    return http_runWriter(w.statusAlarmContents, r.table, r.table->count, status, r.user);
}

bool serveStatus(Request& r, std::string* reply, int status) {
    statusAlarm(r, status);
    if (http_chassis().refreshThreads && max_num_slots > 1)
        startDetached(http_slotThread, {r.table, *r.user});
    *reply = status ? "reply&source=system-status" : "reply&source=system-alarm";
    return true;
}

bool serveSystemStatus(Request& r, std::string* reply) {
    return serveStatus(r, reply, 1);
}
bool serveSystemAlarm(Request& r, std::string* reply) {
    return serveStatus(r, reply, 0);
}

bool serveGateway(Request& r, std::string* reply) {
    http_runWriter(http_pages().gatewayContents, r.table, r.table->count, r.user);
    *reply = "reply&source=gateway";
    return true;
}

bool serveSlot(Request& r, std::string* reply) {
    // Without slot pages there is nothing to write, and no slot to name.
    if (!http_chassis().slotPages) {
        *reply = "reply&source=slot&slot-id=0";
        return true;
    }
    if (!r.post.has("slot-id")) return false;
    int slot = http_numberOf(r.post.value("slot-id"));
    if (slot >= 1 && slot <= max_num_slots)
        http_writePublished(LOCK_SLOT_CONTENTS, http_pages().slotContents, slot, r.user,
                            http_slotWorkPage(slot), http_slotPage(slot), false);
    *reply = "reply&source=slot&slot-id=" + std::to_string(slot);
    return true;
}

bool serveVorn(Request& r, std::string* reply) {
    if (!r.post.has("vorn-id")) return false;
    int hub = http_numberOf(r.post.value("vorn-id"));
    if (hub >= 1 && hub <= kHubsPerProxy)
        http_writePublished(LOCK_VORN_CONTENTS, http_pages().vornContents, hub, r.user,
                            http_vornWorkPage(hub), http_vornPage(hub), true);
    syncTwice();
    *reply = "reply&source=vorn&vorn-id=" + std::to_string(hub);
    return true;
}

bool serveVornSlot(Request& r, std::string* reply) {
    if (!r.post.has("vorn-slot-id")) return false;
    int slot = 0, hub = 0, hubSlot = 0;
    std::sscanf(r.post.value("vorn-slot-id").c_str(), "slot%dvorn%dslot%d", &slot, &hub, &hubSlot);
    if (slot >= 1 && slot <= max_num_slots && hub >= 1 && hub <= kHubsPerProxy && hubSlot >= 0 &&
        hubSlot <= kHubSlots)
        http_runWriter(http_pages().vornSlotContents, slot, hub, hubSlot, r.user);
    syncTwice();
    *reply = "reply&source=vorn-slot&vorn-slot-id=slot" + std::to_string(slot) + "vorn" +
             std::to_string(hub) + "slot" + std::to_string(hubSlot);
    return true;
}

bool serveStatusAlarmSlot(Request& r, std::string* reply) {
    serveGateway(r, reply);
    if (http_chassis().refreshThreads) {
        statusAlarm(r, 1);
        statusAlarm(r, 0);
        startDetached(http_loginThread, {r.table, *r.user});
    }
    *reply = "reply&source=system-status";
    return true;
}

// A page request: the work copy is written when missing, then published
// and copied back as the next work copy, all under the page's lock. The
// number is checked before any path is made from it.
struct PageKind {
    int lock;
    int (*write)(SysInfo*, int, UserEntry*);
    std::string (*work)(int);
    std::string (*shown)(int);
    bool logged;
};

void servePage(const PageKind& k, int n, UserEntry* user) {
    if (http_pageLockTake(k.lock) != 0) {
        if (k.logged)
            plat::logMsg(LOG_INFO, "%s:%d slot %d sem timeout\n", "httpThread", __LINE__, n);
        return;
    }
    if (!http_fileExists(k.work(n))) http_runWriter(k.write, &http_sysinfo, n, user);
    syncTwice();
    if (http_fileExists(k.work(n)) && http_movePage(k.work(n), k.shown(n)) == 0)
        http_copyPage(k.shown(n), k.work(n));
    http_pageLockGive(k.lock);
    if (k.logged) plat::logMsg(LOG_INFO, "%s:%d slot %d page ready\n", "httpThread", __LINE__, n);
}

bool serveGetSlotPage(Request& r, std::string* reply) {
    if (!r.post.has("slot-id")) return false;
    int slot = http_numberOf(r.post.value("slot-id"));
    if (slot >= 1 && slot <= max_num_slots)
        servePage(
            {LOCK_SLOT_CONTENTS, http_pages().slotContents, http_slotWorkPage, http_slotPage, true},
            slot, r.user);
    *reply = "reply&source=get-slot-page&slot-id=" + std::to_string(slot);
    return true;
}

bool serveGetVornPage(Request& r, std::string* reply) {
    if (!r.post.has("vorn-id")) return false;
    int hub = http_numberOf(r.post.value("vorn-id"));
    if (hub >= 1 && hub <= kHubsPerProxy)
        servePage({LOCK_VORN_CONTENTS, http_pages().vornContents, http_vornWorkPage, http_vornPage,
                   false},
                  hub, r.user);
    *reply = "reply&source=get-vorn-page&vorn-id=" + std::to_string(hub);
    return true;
}

bool serveCommand(Request& r, std::string* reply) {
    return http_serveCommand(r.post, r.table, r.user, reply);
}

struct SourceEntry {
    const char* source;
    bool (*servedHere)();  // null: always
    bool (*serve)(Request&, std::string*);
};

bool always() {
    return true;
}

const SourceEntry kSources[] = {
    {"system-status", always, serveSystemStatus},
    {"system-alarm", always, serveSystemAlarm},
    {"gateway", always, serveGateway},
    {"slot", always, serveSlot},
    {"vorn", hubPages, serveVorn},
    {"vorn-slot", hubPages, serveVornSlot},
    {"system-status-alarm-slot", always, serveStatusAlarmSlot},
    {"get-slot-page", always, serveGetSlotPage},
    {"get-vorn-page", always, serveGetVornPage},
    {"system-command", always, serveCommand},
    {"slot-command", always, serveCommand},
};

}  // namespace

int http_listenRequests() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) plat::fatal(__func__, __LINE__, errno);
    int on = 1;
    // A restarted web server binds again at once, whatever is left in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        plat::logFault(LOG_WARNING, __func__, __LINE__, errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kHttpRequestPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, kBacklog) != 0)
        plat::fatal(__func__, __LINE__, errno);
    return fd;
}

namespace {

// The peers served: the superuser, this process's own account (a chassis
// run without root) and the account of the outside HTTP server in the
// chassis' password database.
bool peerAllowed(long uid) {
    if (uid < 0) return false;
    if (uid == 0 || uid == long(::geteuid())) return true;
    auto e = pwdbFind(kHttpServerAccount);
    return e && e->uid == uid;
}

void sendAll(int fd, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += size_t(n);
    }
}

}  // namespace

int http_refreshThreads() {
    return refreshRunning.load();
}

bool http_serveRequest(const char* text, AttrCliTable* table, std::string* reply) {
    PostFields post;
    if (!text || !parsePost(text, &post)) return false;
    const PostField* name = post.find("username");
    UserEntry user;
    if (!name || http_checkUser(&http_sysinfo, name->value.c_str(), &user) != 0) return false;
    const PostField* source = post.find("source");
    if (!source) return false;
    Request r{post, table, &user};
    for (const SourceEntry& e : kSources) {
        if (source->value != e.source) continue;
        if (!e.servedHere()) break;
        if (!e.serve(r, reply)) return false;
        if (reply->size() > size_t(kReplyMax)) *reply = htmlCut(*reply, kReplyMax);
        return true;
    }
    *reply = "Unknown request";
    return true;
}

void httpThread(AttrCliTable* table, int listenFd) {
    while (process_running) {
        plat::Fd conn(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) continue;  // also a signal: the run flag is looked at again
        // The peer is told before anything is read, and only by its live
        // socket: a connection its maker already closed is no one's.
        long uid = loopbackPeerUid(conn.get());
        if (!peerAllowed(uid)) {
            // One line a second at most, however many connections a peer makes.
            static plat::BoundedLog refusals;
            refusals.log(LOG_WARNING, "request server: peer uid %ld refused", uid);
            continue;
        }
        const timeval limit{kReadTimeoutMs / 1000, (kReadTimeoutMs % 1000) * 1000};
        if (::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
            plat::logFault(LOG_WARNING, __func__, __LINE__, errno);
        char buf[kPostMax + 1] = {};
        ssize_t n = ::read(conn.get(), buf, kPostMax);
        if (n <= 0) continue;
        buf[n] = '\0';
        std::string reply;
        if (http_serveRequest(buf, table, &reply)) sendAll(conn.get(), reply);
    }
}
