// The response table of a client: the receive thread stores replies, the
// requesting threads find theirs by id. Every table operation runs under
// one lock of the process; an insert wakes the waiting senders at once.
// The table knows which ids are awaited: a reply whose sender gave up is
// dropped on arrival, and an awaited reply never finds the table full of
// entries nobody will take.
#include "msg/resptable.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "msg/commxml.h"
#include "msg/replies.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Longest pause between two looks at the table, and the wait of a request
// in whole seconds of uptime after the send.
constexpr int64_t kLookMs = 300;
constexpr uint32_t kWaitSec = 2;

struct RespTable {
    std::mutex mutex;
    std::condition_variable inserted;
    uint64_t inserts = 0;  // grows with every stored message
    RecvMsgSlot slots[kRespSlots] = {};
    ReplyWait* waiting = nullptr;  // requests waiting now, newest first
};

// The process's response table.
RespTable& recvMsgQ() {
    static RespTable& t = *new RespTable;  // never destroyed: the receive thread outlives exit()
    return t;
}

bool used(const RecvMsgSlot& s) {
    return s.message.text[0] != '\0';
}

void clearSlot(RecvMsgSlot& s) {
    std::memset(&s, 0, sizeof s);
}

// The id of a reply text; false for any other text. Texts are parsed from
// a copy so that the parser never reads past a text that lost its
// terminator.
bool replyId(const char* stored, size_t size, int* id) {
    char text[sizeof(CommMsg::text)];
    size_t n = size < sizeof text ? size : sizeof text;
    std::memcpy(text, stored, n);
    text[n - 1] = '\0';
    NotifyStruct r;
    if (parseResponseStr(text, &r) != 0) return false;
    *id = r.id;
    return true;
}

bool isNotifyWithId(const RecvMsgSlot& s, int id) {
    int got;
    return replyId(s.message.text, sizeof s.message.text, &got) && got == id;
}

bool awaited(const RespTable& t, int id) {
    for (const ReplyWait* w = t.waiting; w; w = w->next)
        if (w->id == id) return true;
    return false;
}

// A stored reply that a waiting request will take.
bool claimed(const RespTable& t, const RecvMsgSlot& s) {
    int id;
    return replyId(s.message.text, sizeof s.message.text, &id) && awaited(t, id);
}

// Clears the oldest used slot that no waiting request will take; false
// when every slot holds an awaited reply.
bool giveWay(RespTable& t) {
    RecvMsgSlot* oldest = nullptr;
    for (RecvMsgSlot& s : t.slots)
        if (used(s) && !claimed(t, s) && (!oldest || s.stamp < oldest->stamp)) oldest = &s;
    if (!oldest) return false;
    clearSlot(*oldest);
    return true;
}

bool isReqWithId(const RecvMsgSlot& s, int id) {
    char text[sizeof s.message.text];
    std::memcpy(text, s.message.text, sizeof text);
    text[sizeof text - 1] = '\0';
    ReqStruct r;
    return parseRequestStr(text, &r) == 0 && r.id == id;
}

int countUsed(const RespTable& t) {
    int n = 0;
    for (const RecvMsgSlot& s : t.slots) n += used(s) ? 1 : 0;
    return n;
}

// Frees the first used slot older than the age limit, whatever its text:
// a stray text that is no reply must not stay forever and fill the table.
int cleanLocked(RespTable& t) {
    if (countUsed(t) == 0) return -1;
    uint32_t now = plat::uptime();
    for (RecvMsgSlot& s : t.slots) {
        if (used(s) && now - s.stamp > kRespMaxAgeSec) {
            clearSlot(s);
            break;
        }
    }
    return 0;
}

int extractLocked(RespTable& t, int id, CommMsg* out) {
    for (const RecvMsgSlot& s : t.slots) {
        if (used(s) && isNotifyWithId(s, id)) {
            *out = s.message;
            return 0;
        }
    }
    return -1;
}

// Pauses up to one look interval, returning early when a message is stored
// after `seen`. The pause is measured on the clock in use: with the real
// clock the wait on the condition variable is the pause; a replaced clock
// that did not move during the wait is advanced through its own sleep, so
// tests run the exact time limits without waiting for them.
void pauseForInsert(RespTable& t, std::unique_lock<std::mutex>& lock, uint64_t seen) {
    int64_t start = plat::monotonicMs();
    bool woke = t.inserted.wait_for(lock, std::chrono::milliseconds(kLookMs),
                                    [&] { return t.inserts != seen; });
    if (woke) return;
    int64_t spent = plat::monotonicMs() - start;
    if (spent < kLookMs) {
        lock.unlock();
        plat::sleepMs(kLookMs - spent);
        lock.lock();
    }
}

}  // namespace

void initMsgQue() {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (RecvMsgSlot& s : t.slots) clearSlot(s);
}

int isQueFull() {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    return countUsed(t) == kRespSlots ? 1 : 0;
}

int isQueEmpty() {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    return countUsed(t) == 0 ? 1 : 0;
}

int cleanMsgFromQue() {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    return cleanLocked(t);
}

RecvMsgSlot* freeSlot(RespTable& t) {
    for (RecvMsgSlot& s : t.slots)
        if (!used(s)) return &s;
    return nullptr;
}

int insertMsgToQue(const CommMsg* msg) {
    if (!msg) return -1;
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    cleanLocked(t);
    int id;
    const bool reply = replyId(msg->text, sizeof msg->text, &id);
    if (reply && !awaited(t, id)) return 0;  // its sender gave up: nobody takes it
    RecvMsgSlot* s = freeSlot(t);
    if (!s && reply && giveWay(t)) s = freeSlot(t);
    if (!s) return -1;
    s->message = *msg;
    s->message.text[sizeof s->message.text - 1] = '\0';
    s->stamp = plat::uptime();
    ++t.inserts;
    t.inserted.notify_all();
    return 0;
}

int extractMsgFromQue(int id, CommMsg* out) {
    if (!out) return -1;
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    return extractLocked(t, id, out);
}

int resetMsgFromQue(int id) {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (RecvMsgSlot& s : t.slots) {
        if (used(s) && (isNotifyWithId(s, id) || isReqWithId(s, id))) {
            clearSlot(s);
            return 0;
        }
    }
    return -1;
}

ReplyWait::ReplyWait(int waitId) : id(waitId) {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    next = t.waiting;
    t.waiting = this;
}

ReplyWait::~ReplyWait() {
    RespTable& t = recvMsgQ();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (ReplyWait** w = &t.waiting; *w; w = &(*w)->next) {
        if (*w == this) {
            *w = next;
            break;
        }
    }
}

char* sendRecvMsg(const AttrCli* row, int slot, int index, const char* value, char* out,
                  size_t outSize, int system) {
    if (isDownloadInProgress() == 1) {
        plat::copyField(out, outSize, kAnsNA);
        return out;
    }

    RespTable& t = recvMsgQ();
    uint64_t seen;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        seen = t.inserts;  // a reply stored from now on wakes the wait
    }

    ReqStruct req;
    int sent;
    std::optional<ReplyWait> waiting;
    {
        // The id, the one text buffer and the send belong together; the
        // wait is known to the table before the reply can come.
        std::lock_guard<std::recursive_mutex> comm(commMutex());
        initReqStruct(&req);
        waiting.emplace(req.id);
        copyTextField(req.attrLabel, sizeof req.attrLabel, row->baseLabel);
        copyTextField(req.value, sizeof req.value, value ? value : "");
        if (row->numIndex > 0) req.index = index;
        req.slot = slot;
        req.system = system;
        sent = ZVsend(ZVgetServerKey(), createRequestStr(&req), 0);
    }
    if (sent != 0) {
        plat::copyField(out, outSize, kAnsNA);
        return out;
    }

    CommMsg reply;
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(t.mutex);
        uint32_t t0 = plat::uptime();
        while (!found && plat::uptime() - t0 <= kWaitSec) {
            pauseForInsert(t, lock, seen);
            seen = t.inserts;
            found = extractLocked(t, req.id, &reply) == 0;
        }
    }
    waiting.reset();  // from here on a reply of this id is dropped on arrival

    if (found) {
        NotifyStruct n;
        plat::copyField(out, outSize, parseResponseStr(reply.text, &n) == 0 ? n.value : kAnsFailed);
    } else {
        plat::copyField(out, outSize, kAnsTimeout);
    }
    resetMsgFromQue(req.id);
    return out;
}
