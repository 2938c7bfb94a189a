// Module-bus exchanges: one command out, one answer back, under the bus
// semaphore, which is only ever tried. Each command carries the next
// sequence number, which the module leaves in its answer: only an answer
// of the command's own sequence, opcode and slot ends the wait; any other
// frame (a late answer of an earlier command, another module's) is dropped
// before it is stored. A forwarded
// write that finds the bus taken waits in a one-entry queue and goes out
// after the next answered exchange, in the thread that made it.
#include <errno.h>
#include <semaphore.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "IO_module/board_signals.h"
#include "IO_module/moddb.h"
#include "IO_module/msg_proc.h"
#include "modmsg/channels.h"
#include "modmsg/frame_io.h"
#include "modmsg/timers.h"
#include "platform/clock.h"
#include "platform/log.h"

std::atomic<uint8_t> msgRespRcvd[kMsgChannels];

namespace {

// The answer wait ends on the steady clock, however long each pass took;
// the wait counter only marks the wait as running (the bus cannot be
// switched meanwhile).
constexpr int64_t kRespWaitMs = 200;
constexpr uint16_t kRespWaitMark = 400;
constexpr unsigned long kRespPassUs = 500;

sem_t sem_i2c;
// Set once sem_i2c exists; until then the bus reads as busy.
std::atomic<bool> gBusReady{false};
// Command word of the last answer dispatched on each channel.
std::atomic<uint16_t> gRespCommand[kMsgChannels];

// The answer the running bus exchange waits for; written and read only by
// the thread that holds sem_i2c (the bus is received only while waiting).
struct AwaitedAnswer {
    bool waiting = false;
    uint16_t sequence = 0;
    uint16_t opcode = 0;
    int slot = 0;
};
AwaitedAnswer gAwaited;
// Sequence of the last bus command; 0 is skipped, so that no command
// shares its number with a frame that carries none.
uint16_t gBusSequence = 0;

struct SendQueueEntry {
    uint8_t opcode = 0;  // 0: empty
    uint8_t set = 0;
    uint32_t length = 0;
    uint8_t payload[kMsgPayloadMax] = {};
};
std::mutex gQueueLock;
SendQueueEntry I2C1_send_queue;

void releaseBus() {
    if (sem_post(&sem_i2c) != 0)
        plat::logMsg(LOG_WARNING, "%s:sem_post error %s\n", "msg_SendCmdAndCheckForResp",
                     strerror(errno));
}

// The slot a bus payload {1, slot, ...} names; 0 when it names none.
int payloadSlot(const uint8_t* payload, size_t count) {
    return count > 1 ? payload[1] : 0;
}

// The channel a write's value text begins with ("1 -10.5" is of channel
// "1"); a text without a blank names none and sets the whole setting.
std::string_view payloadChannel(const uint8_t* payload, size_t count) {
    if (count < 3) return {};
    const char* text = reinterpret_cast<const char*>(payload + 2);
    const std::string_view t(text, strnlen(text, count - 2));
    const size_t blank = t.find(' ');
    return blank == std::string_view::npos ? std::string_view{} : t.substr(0, blank);
}

// True when the held write sets what a write of opcode with payload sets:
// the same opcode, slot and channel. The queue lock is held.
bool heldSetsTheSame(int opcode, const uint8_t* payload, size_t count) {
    const SendQueueEntry& h = I2C1_send_queue;
    return h.opcode != 0 && h.opcode == opcode &&
           payloadSlot(h.payload, h.length) == payloadSlot(payload, count) &&
           payloadChannel(h.payload, h.length) == payloadChannel(payload, count);
}

// A write about to go out supersedes a held write of the same opcode, slot
// and channel: that one must never reach the module after it. A held write
// of another channel still goes out after it.
void dropSuperseded(int opcode, const uint8_t* payload, size_t count) {
    std::lock_guard<std::mutex> lock(gQueueLock);
    if (!heldSetsTheSame(opcode, payload, count)) return;
    I2C1_send_queue.opcode = 0;
    plat::logMsg(LOG_INFO, "%s: superseded write opcode %d, slot %d\n", "msg_PopSendQueue", opcode,
                 payloadSlot(payload, count));
}

// Takes the deferred write out of the queue; false when it is empty.
bool popSendQueue(SendQueueEntry& out) {
    std::lock_guard<std::mutex> lock(gQueueLock);
    if (I2C1_send_queue.opcode == 0) return false;
    out = I2C1_send_queue;
    I2C1_send_queue.opcode = 0;
    return true;
}

// Sends one command and waits for its answer; the bus is held.
int exchangeOnce(int opcode, int channel, const uint8_t* payload, size_t count, int set) {
    const MsgAddress addr = MsgAddress::make(readHubId(), 0, channel, kMsgKindGateway);
    if (++gBusSequence == 0) gBusSequence = 1;
    const uint16_t seq = gBusSequence;
    const int rc = set == 1 ? msg_SendCmdSet(uint16_t(opcode), addr, payload, uint16_t(count), seq)
                            : msg_SendCmd(uint16_t(opcode), addr, payload, uint16_t(count), seq);
    const int slot = payloadSlot(payload, count);
    if (rc != kMsgOk) {
        plat::logMsg(LOG_INFO, "%s:I2C response error, opcode %d, slot %d, dtype %d\n",
                     "msg_SendCmdAndCheckForResp", opcode, slot, set);
        return rc;
    }
    const int64_t deadline = plat::monotonicMs() + kRespWaitMs;
    msgRespWaitTick[channel] = kRespWaitMark;
    msgRespRcvd[channel] = 0;
    gAwaited = {true, seq, uint16_t(opcode), slot};
    // Each pass runs one receive step, then looks at the clock: the pass
    // that finds the deadline over is the last.
    for (;;) {
        zelv_uc_usleep(kRespPassUs);
        if (!msgRespRcvd[channel].load()) msg_RxProc(channel);
        if (msgRespRcvd[channel].load() || plat::monotonicMs() >= deadline) break;
    }
    gAwaited.waiting = false;
    if (!msgRespRcvd[channel].load()) {
        msgRespWaitTick[channel] = 0;
        plat::logMsg(LOG_INFO, "%s:I2C response timeout, opcode %d, slot %d\n",
                     "msg_SendCmdAndCheckForResp", opcode, slot);
        return kMsgTimeout;
    }
    // A module's NAK is an answer, but the command was refused; so is an
    // ACK to a read, which brings no data.
    const uint16_t command = gRespCommand[channel].load();
    if (command == kMsgCmdNak || (set != 1 && command == kMsgCmdAck)) return kMsgRejected;
    // A setting the module took reads as written from now on, not as the
    // value list of before it.
    if (set == 1 && channel == kMsgChanBus) mod_noteWrittenValue(opcode, payload, count);
    return kMsgOk;
}

}  // namespace

bool msg_IsAwaitedBusAnswer(const _MsgBuf* f) {
    const char* why = nullptr;
    const MsgAddress a = f->address();
    const uint16_t command = f->command();
    const bool ackNak = command == kMsgCmdAck || command == kMsgCmdNak;
    if (!gAwaited.waiting)
        why = "no exchange waits";
    else if (f->type() != kMsgTypeResponse)
        why = "not a response";
    else if (f->opcode() != gAwaited.opcode)
        why = "another opcode";
    else if (f->sequence() != gAwaited.sequence)
        why = "an earlier command's answer";
    // An address naming no slot is the command's own address echoed: the
    // sequence above ties it to the command sent to the awaited slot.
    else if (a.slot() != 0 && a.slot() != gAwaited.slot)
        why = "another slot";
    else if (!ackNak && (f->payloadLength() < 2 || f->payload[1] != gAwaited.slot))
        why = "data of another slot";
    if (!why) return true;
    plat::logMsg(LOG_DEBUG,
                 "%s: dropped %s, opcode %d, slot %d, sequence %u, awaited opcode %d, slot %d, "
                 "sequence %u\n",
                 "msg_SendCmdAndCheckForResp", why, f->opcode(),
                 f->payloadLength() > 1 ? f->payload[1] : a.slot(), unsigned(f->sequence()),
                 gAwaited.opcode, gAwaited.slot, unsigned(gAwaited.sequence));
    return false;
}

int msg_resetRespWait(_MsgBuf* f) {
    const int ch = f->address().channel();
    gRespCommand[ch] = f->command();
    msgRespRcvd[ch] = 1;
    msgRespWaitTick[ch] = 0;
    return kMsgOk;
}

void msg_I2C1_Init() {
    if (!gBusReady.load()) {
        if (sem_init(&sem_i2c, 0, 1) != 0)
            plat::fatalx("%s:sem_i2c init failed, %s\n", "msg_I2C1_Init", strerror(errno));
    }
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        I2C1_send_queue.opcode = 0;
    }
    gBusReady = true;
}

void msg_PushSendQueue(int opcode, int channel, const uint8_t* payload, size_t count, int set) {
    if (channel != kMsgChanBus || set != 1 || count > kMsgPayloadMax) return;
    std::lock_guard<std::mutex> lock(gQueueLock);
    // A newer write of the held one's opcode, slot and channel takes its
    // place; a write of another one is dropped.
    if (I2C1_send_queue.opcode != 0 && !heldSetsTheSame(opcode, payload, count)) return;
    I2C1_send_queue.opcode = uint8_t(opcode);
    I2C1_send_queue.set = uint8_t(set);
    I2C1_send_queue.length = uint32_t(count);
    std::memcpy(I2C1_send_queue.payload, payload, count);
    plat::logMsg(LOG_INFO, "%s: opcode %d, slot %d\n", "msg_PushSendQueue", opcode,
                 payloadSlot(payload, count));
}

int msg_SendCmdAndCheckForResp(int opcode, int channel, const uint8_t* payload, size_t count,
                               int set) {
    if (channel < 0 || channel >= kMsgChannels) return kMsgBadChannel;
    const int slot = payloadSlot(payload, count);
    if (!gBusReady.load()) return kMsgBusy;
    if (sem_trywait(&sem_i2c) != 0) {
        plat::logMsg(LOG_INFO, "%s:I2C busy %s, opcode %d, slot %d\n", "msg_SendCmdAndCheckForResp",
                     strerror(errno), opcode, slot);
        return kMsgBusy;
    }
    if (set == 1 && channel == kMsgChanBus) dropSuperseded(opcode, payload, count);
    const int rc = exchangeOnce(opcode, channel, payload, count, set);
    // After each answered exchange a deferred write goes out, still on the
    // held bus; the caller keeps the result of its own exchange.
    int last = rc;
    SendQueueEntry deferred;
    while ((last == kMsgOk || last == kMsgRejected) && channel == kMsgChanBus &&
           popSendQueue(deferred)) {
        plat::logMsg(LOG_INFO, "msg_PopSendQueue: write opcode %d, slot %d\n", deferred.opcode,
                     payloadSlot(deferred.payload, deferred.length));
        const size_t n = deferred.set == 1 ? deferred.length : count;
        const uint8_t* p = deferred.set == 1 ? deferred.payload : payload;
        last = exchangeOnce(deferred.opcode, channel, p, n, deferred.set);
    }
    releaseBus();
    return rc;
}
