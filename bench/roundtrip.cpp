// A request and its reply over two queues between two processes: the
// library's ZVsend/ZVrecv against a forked echo of the server queue, beside
// a raw msgsnd/msgrcv round trip of the same text against a second echo.
// Everything lives under a private temporary root; the echoes and the
// queues are removed when the program ends.
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "baseline.h"
#include "msg/commxml.h"
#include "msg/msgq.h"
#include "platform/root.h"

namespace {

struct RawMsg {
    long type;
    char text[1024];
};

// Forks a process that runs loop for ever and ends with this one.
pid_t forkEcho(void (*loop)(void*), void* arg) {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    loop(arg);
    _exit(1);
}

struct RawQueues {
    int request = -1;
    int reply = -1;
};

void rawEcho(void* arg) {
    auto* q = static_cast<RawQueues*>(arg);
    RawMsg m;
    for (;;) {
        ssize_t n = msgrcv(q->request, &m, sizeof m.text, 0, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (msgsnd(q->reply, &m, (size_t)n, 0) != 0) return;
    }
}

// Ready signal of the library echo: one byte on a pipe once its queue is open.
int gReadyPipe[2] = {-1, -1};

void libraryEcho(void*) {
    if (ZVsrvrCommInit() != 0) return;
    char one = 1;
    if (write(gReadyPipe[1], &one, 1) != 1) return;
    key_t reply = -1;
    for (;;) {
        CommMsg* m = ZVrecv(0);
        if (!m) continue;
        if (reply == -1) reply = ZVkeyOf(kHttpKeyFile);
        if (ZVsend(reply, m->text, 0) != 0) return;
    }
}

// The two echoes, their queues and the root, made on first use.
class Pair {
   public:
    Pair() { ok_ = setUp(); }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    ~Pair() {
        for (pid_t pid : {rawPid_, libPid_}) {
            if (pid <= 0) continue;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int q : {raw_.request, raw_.reply, ZVrecvQueueId()})
            if (q >= 0) msgctl(q, IPC_RMID, nullptr);
        if (serverKey_ != -1) {
            int q = msgget(serverKey_, 0);
            if (q >= 0) msgctl(q, IPC_RMID, nullptr);
        }
        for (int fd : gReadyPipe)
            if (fd >= 0) close(fd);
        if (!root_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    bool libraryRoundTrip() {
        if (ZVsend(serverKey_, text_.c_str(), 0) != 0) return false;
        CommMsg* m = ZVrecv(0);
        return m && m->text[0] != '\0';
    }

    bool rawRoundTrip() {
        RawMsg m;
        m.type = MSG_TYPE_REQUEST;
        size_t len = text_.size() + 1;
        std::memcpy(m.text, text_.c_str(), len);
        if (msgsnd(raw_.request, &m, len, 0) != 0) return false;
        ssize_t n;
        do n = msgrcv(raw_.reply, &m, sizeof m.text, 0, 0);
        while (n < 0 && errno == EINTR);
        return n == (ssize_t)len;
    }

   private:
    bool setUp() {
        char tmpl[] = "/tmp/zelv-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return fail("mkdtemp");
        root_ = tmpl;
        if (mkdir((root_ + "/tmp").c_str(), 0755) != 0) return fail("mkdir tmp");
        if (setenv("ZELV_ROOT", root_.c_str(), 1) != 0) return fail("setenv");
        plat::rootReload();

        raw_.request = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        raw_.reply = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        if (raw_.request < 0 || raw_.reply < 0) return fail("msgget");
        rawPid_ = forkEcho(rawEcho, &raw_);
        if (rawPid_ < 0) return fail("fork");

        // The echo opens its queue before this process opens its own: a
        // process has one receive queue, and the child would inherit ours.
        if (pipe(gReadyPipe) != 0) return fail("pipe");
        libPid_ = forkEcho(libraryEcho, nullptr);
        if (libPid_ < 0) return fail("fork");
        close(gReadyPipe[1]);  // so that an echo that fails gives end of file
        gReadyPipe[1] = -1;
        char one;
        if (read(gReadyPipe[0], &one, 1) != 1) return fail("library echo did not start");
        if (ZVrecvInit(kHttpKeyFile) != 0) return fail("ZVrecvInit");
        serverKey_ = ZVgetServerKey();
        if (serverKey_ == -1) return fail("ZVgetServerKey");

        initCommXml("http");
        ReqStruct r;
        initReqStruct(&r);
        std::snprintf(r.attrLabel, sizeof r.attrLabel, "%s", "OutputPower");
        std::snprintf(r.value, sizeof r.value, "%s", "12.5");
        r.slot = 3;
        text_ = createRequestStr(&r);
        // First trips fault pages in and wake the echoes: not measured.
        for (int i = 0; i < 200; ++i)
            if (!libraryRoundTrip() || !rawRoundTrip()) return fail("warm-up round trip");
        return true;
    }

    bool fail(const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        return false;
    }

    bool ok_ = false;
    std::string error_;
    std::string root_;
    std::string text_;
    RawQueues raw_;
    pid_t rawPid_ = -1;
    pid_t libPid_ = -1;
    key_t serverKey_ = -1;
};

Pair& pair() {
    static Pair p;
    return p;
}

void BM_RoundTrip_ZVsend_ZVrecv(benchmark::State& state) {
    Pair& p = pair();
    if (!p.ok()) {
        state.SkipWithError(p.error().c_str());
        for (auto _ : state) {
        }
        return;
    }
    bench::runInterleaved(
        state, [&] { return p.libraryRoundTrip(); }, [&] { return p.rawRoundTrip(); },
        "raw msgsnd/msgrcv round trip");
}
BENCHMARK(BM_RoundTrip_ZVsend_ZVrecv)->UseManualTime();

}  // namespace
