/*
 * Plays the module's side of the serial link inside the test's own thread. Frames written to uCfd
 * cross a socket pair and are only read when receive or seen is called; each then goes through the
 * script, and the resulting records queue up for receive, which the daemon reaches through
 * soloUartReceive. setUp comes before a port is built, since it prepares the link lock, clock and
 * state that an exchange relies on. The remaining helpers build requests and read back what was
 * sent to the server's queue.
 */
#include "port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "msg/msgq.h"
#include "msg/resptable.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "testsupport/ipc_cleanup.h"
#include "testsupport/temp_root.h"

namespace solotest {

namespace {

// The receive hook is a plain function pointer without an object, so it finds its port here; only
// one port may exist at a time.
ScriptedPort* current = nullptr;

// The root of the test program, gone with it.
const std::string& root() {
    static const testsupport::TempRoot r("lc-solo-test", {"/tmp"});
    return r.dir();
}

}  // namespace

Bytes answer(const Seen& rq, uint16_t command, const std::string& payload) {
    _MsgBuf f{};
    size_t n = msgComposeFrame(f, MsgAddress{kSoloModuleAddress}, rq.sequence, kMsgTypeResponse,
                               rq.opcode, command, payload.data(), payload.size());
    return Bytes(f.bytes(), f.bytes() + n);
}

// The zero byte counts as payload: "25.0" is sent as 5 bytes.
std::vector<Bytes> text(const Seen& rq, const std::string& payload) {
    return {answer(rq, kMsgCmdGet, payload + std::string(1, '\0'))};
}

ScriptedPort::ScriptedPort(Script script) : script_(std::move(script)) {
    int sv[2];
    // Datagrams keep frame boundaries, so a frame written in one call is read back by one recv.
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) == 0) {
        uCfd = sv[0];
        far_ = sv[1];
        ::fcntl(far_, F_SETFL, O_NONBLOCK);
    }
    soloUartReceive = receive;
    current = this;
}

// The hook goes back before the descriptors close, and uCfd ends at -1 so that no later write
// reaches a reused descriptor number.
ScriptedPort::~ScriptedPort() {
    current = nullptr;
    soloUartReceive = plat::uartReceive;
    ::close(uCfd);
    ::close(far_);
    uCfd = -1;
}

void ScriptedPort::collect() {
    uint8_t buf[kMsgFrameMax + 16];
    // The far end does not block, so the loop ends once nothing is queued. Each frame is consumed
    // here, so the script runs once per request whoever calls.
    for (ssize_t n; (n = ::recv(far_, buf, sizeof buf, 0)) > 0;) {
        _MsgBuf f{};
        std::memcpy(f.bytes(), buf, std::min<size_t>(size_t(n), sizeof f));
        Seen s{f.opcode(), f.command(),
               std::string(reinterpret_cast<char*>(f.payload), f.payloadLength()), f.sequence()};
        seen_.push_back(s);
        if (script_)
            for (Bytes& r : script_(s)) pending_.push_back(std::move(r));
    }
}

const std::vector<Seen>& ScriptedPort::seen() {
    collect();
    return seen_;
}

std::vector<uint16_t> ScriptedPort::opcodes() {
    std::vector<uint16_t> out;
    for (const Seen& s : seen()) out.push_back(s.opcode);
    return out;
}

int ScriptedPort::receive(int, int64_t waitMs, plat::UartRecord* rec) {
    ScriptedPort* p = current;
    if (!p) return -1;
    p->collect();
    if (p->pending_.empty()) {
        // The drain's wait of 0 leaves the clock alone; an answer wait moves it straight to the
        // deadline.
        plat::FakeClock::advanceMs(waitMs);
        return 0;
    }
    Bytes r = std::move(p->pending_.front());
    p->pending_.erase(p->pending_.begin());
    rec->status = 0;
    // The length is the record's full size even where the copy below is capped, so an oversized
    // record is still reported as such.
    rec->length = uint16_t(r.size());
    // An empty record carries no bytes (and an empty vector no buffer).
    if (!r.empty()) std::memcpy(rec->data, r.data(), std::min(r.size(), sizeof rec->data));
    return 1;
}

Script module(std::function<std::string*(uint16_t)> value) {
    return [value](const Seen& s) -> std::vector<Bytes> {
        if (s.command == kMsgCmdSet) return ack(s);
        // Looked up at each read, so a text changed by the test shows in the next answer. An empty
        // text is still an answer; only null gives a NAK.
        std::string* v = value(s.opcode);
        if (!v) return {answer(s, kMsgCmdNak, "")};
        return text(s, *v);
    };
}

void setUp(const char* unitName, bool alive) {
    root();
    static bool once = [] {
        sem_init(&sem_ipc, 0, 1);
        return true;
    }();
    (void)once;
    // The clock must be in place before isAlive is stamped, and the reset must precede the stamp
    // because it clears isAlive.
    plat::FakeClock::install(1000000);
    soloResetState();
    std::memset(&lc_sysinfo, 0, sizeof lc_sysinfo);
    plat::copyText(lc_sysinfo.chassisType, sizeof lc_sysinfo.chassisType, unitName);
    if (alive) isAlive = {1, plat::uptime()};
    setDownload(false);
    // Discards what an earlier test left in the queue.
    notifications();
}

std::vector<NotifyStruct> notifications() {
    static bool ready = [] {
        root();
        // Registered after the root was built, so at exit it runs first, while the key file's path
        // still exists.
        std::atexit([] { testsupport::removeQueue(root() + kServerKeyFile, kQueueProjId); });
        return ZVsrvrCommInit() == 0;
    }();
    std::vector<NotifyStruct> out;
    if (!ready) return out;
    while (CommMsg* m = ZVrecv(1)) {
        // Messages of other types are taken off the queue and dropped.
        if (m->type != MSG_TYPE_NOTIFY) continue;
        NotifyStruct n{};
        if (parseResponseStr(m->text, &n) == 0) out.push_back(n);
    }
    return out;
}

void setDownload(bool inProgress) {
    std::string path = root() + kDownloadFlagPath;
    if (inProgress)
        std::ofstream(path) << "download in progress\n";
    else
        std::filesystem::remove(path);
}

ReqStruct request(const char* label, int index, const char* value) {
    ReqStruct r{};
    r.id = 7;
    plat::copyText(r.attrLabel, sizeof r.attrLabel, label);
    plat::copyText(r.value, sizeof r.value, value);
    r.index = index;
    r.slot = 1;
    // Tests that need a hub-unit request overwrite this, for example with 0x14.
    r.system = 2;
    return r;
}

}  // namespace solotest
