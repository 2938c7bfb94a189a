// System V message queues of the daemons and the client side of
// registration with the server.
#pragma once

#include <sys/types.h>

#include "msg/replies.h"
#include "platform/fd.h"

// One queue message: the type word and a zero-terminated text.
struct CommMsg {
    long type;  // MSG_TYPE_REQUEST or MSG_TYPE_NOTIFY
    char text[1024];
};

constexpr long MSG_TYPE_REQUEST = 1;  // request or reply
constexpr long MSG_TYPE_NOTIFY = 2;   // notification
// Longest text a message may carry.
constexpr int kMsgTextMax = 1022;
// Byte limit of every receive queue.
constexpr unsigned kMsgQueueBytes = 10000;

// Key files (the program code keeps the board's paths).
inline constexpr const char* kServerKeyFile = "/tmp/Server";
inline constexpr const char* kServerRegKeyFile = "/tmp/ServerReg";
inline constexpr const char* kAdcKeyFile = "/tmp/adc";
inline constexpr const char* kHttpKeyFile = "/tmp/http";
inline constexpr const char* kSnmpdKeyFile = "/tmp/snmpd";
// A craft session's key file: the prefix and its registry slot number.
inline constexpr const char* kClntKeyFilePrefix = "/tmp/clnt";
// Any other client's: this folder and its registered name.
inline constexpr const char* kKeyFileDir = "/tmp/";
// Project id of every queue key.
constexpr int kQueueProjId = 'S';
// The SNMP agent's notice queue: a fixed key, not made from a key file.
constexpr key_t kSnmpNoticeQueueKey = 5000;
// The one notice on it (type 1, with its terminator): reload the settings.
inline constexpr const char* kSnmpNoticeText = "database change";
// The setting (first line: a group name of /etc/group) that names the
// group of the SNMP agent's account. The agent's queues (that of
// /tmp/snmpd and the notice queue) that the server makes are in that group,
// and those that a member of it made are the agent's. Without it the group
// is root, as for every other queue.
inline constexpr const char* kSnmpAgentGroupSetting = "/etc/zelv/snmpd-group";

// Registration texts.
inline constexpr const char* kRegisterSrc = "registerSrc";
inline constexpr const char* kUnregisterSrc = "unregisterSrc";
inline constexpr const char* kRegisterLabel = "register";
inline constexpr const char* kRegisterFailed = kAnsFailed;

// Creates the key file and opens the process's receive queue.
int ZVrecvInit(const char* keyFile);
// The server's receive queue (/tmp/Server).
int ZVsrvrCommInit();
// Why a registration failed.
enum class RegFailure {
    None,
    NoServer,      // no server queue, or the server ended during the wait
    QueueFull,     // the server queue had no room for the request
    NotAnswering,  // no answer within the caller's wait
    Rejected,      // the server answered "FAILED" (its line on standard error)
    Failed,        // the own queues, a receive or the answer
};
// Registers with the server under name and opens the own queue, waiting
// for the answer as long as the server process lives (a daemon at boot).
int ZVclientCommInit(const char* name);
// The same, waiting for the answer at most waitMs (a login); why tells a
// failure. Either form waits for another client's exchange a few seconds
// at most, and then goes on beside it; that wait is ended by a real-time
// signal to the calling thread, whose handler is installed on first need.
int ZVclientRegister(const char* name, int waitMs, RegFailure* why);
// Sends the release of name's registration to the server (one attempt, no
// wait for the answer); 0 when it was queued.
int ZVsendRelease(const char* name);
// Sends text as type 2 when urgent is 1, else type 1; never waits. The
// queue id of each key is looked up once; a send to a queue that has gone
// (removed, or made anew by a restarted reader) looks it up again and tries
// once more. -1 with errno set (ENOENT: no queue, EAGAIN: full).
int ZVsend(key_t key, const char* text, int urgent);
// Next message of the own queue (blocking unless nowait), or nullptr.
CommMsg* ZVrecv(int nowait);
// ZVrecv for a loop that retries a failing receive: a run of failures is
// logged once (*failing is set by a failure and cleared by a receive).
CommMsg* ZVrecvRun(int nowait, bool* failing);
// Next message within about ms milliseconds (multiples of 0.5 s), or nullptr.
CommMsg* ZVrecv_t(int ignored, int ms);
// Discards every message waiting in the own queue.
void ZVrecvFlush();
key_t ZVgetServerKey();
key_t ZVgetAdcKey();

// Opens a key file under the root, creating it empty (mode and group of
// platform/ipc_access.h) when missing, and brings an existing one to that
// mode when the caller may. Never truncated, never through a symbolic
// link; anything but a regular file is refused (errno EINVAL): the
// creators run as root in a folder that others may write.
plat::Fd ZVopenKeyFile(const char* keyFile);
// The queue of key, created when missing, at the mode and group of
// platform/ipc_access.h (an existing one brought to them when the caller
// may; one another uid made replaced); -1 with errno set.
int ZVopenQueue(key_t key);
// ZVopenQueue with the byte limit of a receive queue: the server makes a
// client's queue so at registration, so that the client (of any account)
// finds the chassis' own queue in its slot.
int ZVopenClientQueue(key_t key);
// A queue that the server only writes to and the outside SNMP agent reads
// (key 5000, the queue of /tmp/snmpd): created when missing at the mode of
// platform/ipc_access.h in group (the agent's group); an existing one is
// taken as it is, without changing it, when the chassis (root or this uid)
// or a member of group (its creator's group, which its owner cannot
// change) made it; one of any other account is replaced. *created (may be
// null) tells whether this call made it. -1 with errno set.
int ZVopenAgentQueue(key_t key, gid_t group, bool* created);
// ZVopenAgentQueue of the agent's own queue: one that this call makes gets
// the byte limit of a receive queue.
int ZVopenAgentClientQueue(key_t key, gid_t group);
// The key of a key file (the file must exist), or -1.
key_t ZVkeyOf(const char* keyFile);
// The id of the own receive queue, or -1.
int ZVrecvQueueId();

// Test support: forgets the own receive queue, the cached server key and
// the queue ids of the send keys, as at process start (the queues
// themselves stay).
void ZVcommReset();
