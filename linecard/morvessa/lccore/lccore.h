// What the two line-card daemons share: lc-morv (multi-slot and hub
// chassis, modules behind the datagram endpoint) and lc-solo (the single
// unit, its module behind the serial port). One file per role:
//   frame.cpp          request frames out, answer frames reassembled
//   exchange.cpp       one exchange under the try-once link lock, over a link
//   serial.cpp         the module serial port: set-up and frame writer
//   textutil.cpp       token and version text routines
//   answer.cpp         the answer written into a request's value
//   eeprom_window.cpp  the "EEprom" window attribute
//   notify.cpp         the notification builder
//   requests.cpp       start-up, the request loop and the reply
// Each daemon keeps its own attribute table, value cache, handler rules
// and supervision; the alarm state words and their notification rule are
// the messaging library's (msg/alarmstate.h).
#pragma once

#include <semaphore.h>

#include <cstddef>
#include <cstdint>

#include "modmsg/frame.h"
#include "msg/commxml.h"
#include "msg/replies.h"
#include "platform/uart.h"

// Controller software version pushed to the modules and shown as "NA-1.2".
inline constexpr const char* kControllerSwVer = "1.2";

// The answer of one exchange, copied while the link was held: the whole
// frame and its payload with a terminator behind it; refused tells that
// the unit's NAK said it refused the value (the exchange then failed).
struct ModReply {
    _MsgBuf frame;
    char data[kMsgPayloadMax + 1];
    bool refused;
};

// ---- frames ----
_MsgBuf* composeCmdMsg(const _MsgBuf* header, const void* payload, size_t length, _MsgBuf* frame);
// The line-card daemons' own msg_RewindRxMsg, msg_RxProc and msg_sendBlock
// live in namespace lc: the module gateway defines other functions under
// the same names (modmsg/frame_io.h, IO_module/msg_proc.h).
namespace lc {
void msg_RewindRxMsg();
// Feeds received bytes to the reassembly: 1 the frame is whole, 0 more are
// needed, -1 a length word out of range. Bytes past the frame are dropped.
int msg_RxProc(int count, const uint8_t* bytes);
// The same, telling in *used how many of the bytes went into the frame:
// on a byte stream what follows a whole frame starts the next one.
int msg_RxFeed(int count, const uint8_t* bytes, size_t* used);
}  // namespace lc
// The reassembly buffer (what msg_RxProc has gathered).
const _MsgBuf& lcRxFrame();

// ---- one exchange ----
// Why a whole frame received during an exchange is not the answer to its
// request frame: only an answer (type response) with the request's
// sequence, unit (hub id and slot fields of the address word; the kind and
// channel fields are the answerer's) and opcode is. nullptr when it is the
// answer; its checksum and command word are checked after.
const char* lcAnswerMismatch(const _MsgBuf& request, const _MsgBuf& answer);

// Makes exchanges exclusive: only tried, a second exchange fails at once.
extern sem_t sem_ipc;

// A way to the modules: the datagram endpoint (0.5 s) or the serial port
// (300 ms). Each operation writes why it failed into diag.
struct LcLink {
    int answerWaitMs;  // the answer's budget after the write
    // Drops what an earlier exchange left unread.
    void (*drain)();
    bool (*send)(const _MsgBuf& frame, char* diag, size_t size);
    // Feeds answer bytes to msg_RxProc until the frame is whole (1), the
    // deadline on the steady clock passes (0) or the link fails (-1); the
    // exchange names a time out or a bad block itself when diag stays "".
    int (*await)(int64_t deadlineMs, char* diag, size_t size);
};

// One exchange over link: the frame of header and payload out (a payload
// above 256 bytes fails before anything is built), every frame that is not
// its answer dropped (logged at debug level) while the budget lasts, the
// answer checked (checksum, NAK) and copied into reply while the link is
// held.
// The answer frame, or nullptr with the reason in diag ("" when none),
// which names the module by tag; *busy tells a link found taken.
const _MsgBuf* lcExchange(const LcLink& link, int tag, const _MsgBuf& header, const void* payload,
                          size_t length, ModReply* reply, char* diag, size_t diagSize,
                          bool* busy = nullptr);

// ---- serial port ----
inline constexpr const char* kMicroPortPath = plat::kModulePortPath;
extern int uCfd;
int setupMicroComm(unsigned speed);
namespace lc {
int msg_sendBlock(const _MsgBuf* frame, int count);
}  // namespace lc

// ---- text routines ----
char* parsePerIndex(const char* text, int k, char* out);
int validateDotFormat(const char* text);
int isValidVersion(const char* text, uint32_t* flag);

// ---- request forms ----
// Writes text (cut to fit) as the request's answer.
void lcAnswer(ReqStruct* req, const char* text);
// Answers token req->index of the first limit characters of text, or "NA"
// when it has no such token.
void lcAnswerToken(ReqStruct* req, const char* text, size_t limit);
// A daemon's exchange with the module a request names (target: the
// daemon's own record of it, or nullptr).
using LcQuery = const _MsgBuf* (*)(uint32_t opcode, int write, const void* payload, size_t length,
                                   void* target, ModReply* reply);
// "get OFFSET LENGTH" reads, "set OFFSET LENGTH DATA" writes a window of
// the module's identity EEPROM; the answer in the request's value.
void lcEepromWindow(ReqStruct* req, uint32_t opcode, LcQuery query, void* target);

// ---- notifications ----
// Sends one notification: the attribute label, channel index, NotifyKind,
// the state word (its AlarmLevel), the value text, slot and system words.
// -1 for a missing state word or a text that cannot be built; 0 otherwise,
// also when a download in progress holds it back.
int lcSendNotify(const char* label, int index, int kind, const char* state, const char* value,
                 int slot, int system);

// ---- requests ----
// Start-up of both daemons: the pid line (status 1), registration as
// "adcMod<pid>" (logged, abort), the own source name, and the link lock
// (without it every exchange would fail: status 1).
void lcStartUp();
// Sends the answered request back to the server.
void lcReply(const ReqStruct* req);
// One request text: parsed (dropped when it does not parse), answered by
// dispatch, replied.
void lcProcessText(const char* text, void (*dispatch)(ReqStruct* req));
// The request loop: every message of the own queue but notifications.
[[noreturn]] void lcServeRequests(void (*dispatch)(ReqStruct* req));
