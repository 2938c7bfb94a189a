// The server daemon: broker loop, client registry, pending table of
// forwarded requests and the table of the server's own commands.
//
// Everything here belongs to the main thread; nothing is locked.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "msg/commxml.h"
#include "msg/defload.h"
#include "msg/msgq.h"
#include "msg/replies.h"

// ---- client registry (registry.cpp) ----

constexpr int kMaxClients = 6;
constexpr int kClientNameLen = 32;  // 31 characters and the terminator

extern char clientSrc[kMaxClients][kClientNameLen];       // "" = free slot
extern char clientUnregSrc[kMaxClients][kClientNameLen];  // name being (or just) released
extern key_t clientKeyArray[kMaxClients];

// Empties every slot.
void clearRegistry();
// Registers (source "registerSrc") or releases (source "unregisterSrc") a
// name; any other source releases its own slot when name is empty. Returns
// the slot or -1.
int updateRegistry(const char* name, const char* source);
// The key of the queue a reply for this source goes to, or -1 for none.
key_t getKeyVal(const char* source);
// Relays a notification text, as type 2, to every client but the line-card
// daemon.
void sendAll(const char* text);

// The pid of a "clnt<pid>" or "adcMod<pid>" name, or -1 for any other name.
long registeredPid(const char* name);

// ---- the SNMP agent's group (snmp_agent.cpp) ----

// The group of the agent's account, by the setting kSnmpAgentGroupSetting
// (a group of /etc/group); root when the setting is missing, and when it
// names no group (then with a warning in the log). Read at each use.
gid_t snmpAgentGroup();

// ---- pending table of forwarded requests (pending.cpp) ----

constexpr int kPendingEntries = 10;
constexpr uint32_t kPendingMaxAgeSec = 30;

struct ReqIdEntry {
    int32_t id;        // -1 = free entry
    char srcName[31];  // source of the forwarded request
    uint32_t stamp;    // uptime in whole seconds when forwarded
};

extern ReqIdEntry reqIdBuf[kPendingEntries];

// Frees every entry and forgets every remembered drop.
void clearPending();
// Takes an entry for (id, src), freeing entries older than 30 s on the way;
// the entry's index, or -1 when the table is full.
int reservePending(int32_t id, const char* src);
// The index of the entry of (id, src), or -1.
int findPending(int32_t id, const char* src);
void freePending(int entry);
// Drops every entry of a source that registers anew (its ids restart), and
// forgets its remembered drops.
void dropPendingOfSource(const char* src);

// Entries freed because they aged out are remembered for a while, so that
// an answer arriving after its entry was dropped is recognised and not
// forwarded a second time.
constexpr int kLateAnswerMemory = 32;
constexpr uint32_t kLateAnswerKeepSec = 120;
// True (and forgets the pair) when (id, src) was dropped recently.
bool takeLateAnswer(int32_t id, const char* src);

// ---- command table (cmdtable.cpp, handlers in cmd*.cpp) ----

constexpr int kCmdReplySize = 507;      // reply value buffer of a handler
constexpr int kCmdReplyMaxChars = 505;  // characters kept in the reply

// Argument text (the request's value) in, answer text out; 0 or more is
// success.
using SrvrCmdHandler = int (*)(const char* arg, char* reply);

struct SrvrCmdEntry {
    SrvrCmdHandler handler;
    const char* name;
};

constexpr int kSrvrCmdCount = 18;
extern const SrvrCmdEntry intenalList[kSrvrCmdCount];

// The row whose name equals label ignoring case, or nullptr.
const SrvrCmdEntry* findSrvrCmd(const char* label);
// 0 when the label is no command, 1 when its handler succeeded, -1 otherwise.
int getSysInfo(const ReqStruct* req, NotifyStruct* reply);
// getSysInfo, or when the label is no command, the forward.
int parseSrvrCmd(const ReqStruct* req, NotifyStruct* reply);

// System-database handle of the commands; -1 until set.
extern int dev;

// Stored text settings: writes the text, zero-padded to width, at the
// request's offset (length set by the caller); -1 for handle -1, a text of
// width characters or more, or one that is not a valid text.
int SetStringEeprom(int handle, struct EepromReq* request, const char* text, int width);
// 0 for a valid system type name: at most 19 characters, "SOLO" or a card
// model name of the chassis bits 2, 4 or 8 (exact case); else -1.
int isNameValid(const char* name);

// The download state: 0 none or the last succeeded, 1 running, 2 the
// last failed.
extern int dnld_status;
// At start: a state file left at "Download in progress" by a server that
// ended during a download becomes "Download failed".
void downloadStartup();

// The server's commands.
int doNetwork(const char* arg, char* reply);
int doMac(const char* arg, char* reply);
int doDownload(const char* arg, char* reply);
int doReboot(const char* arg, char* reply);
int doDate(const char* arg, char* reply);
int doHostname(const char* arg, char* reply);
int doChassisType(const char* arg, char* reply);
int doSystemType(const char* arg, char* reply);
int doFwVer(const char* arg, char* reply);
int doCommunity(const char* arg, char* reply);
int doTrapCommunity(const char* arg, char* reply);
int doTrapAddressWithNoIndex(const char* arg, char* reply);
int doTrapAddress1(const char* arg, char* reply);
int doTrapAddress2(const char* arg, char* reply);
int doHostIP(const char* arg, char* reply);
int doOemVendor(const char* arg, char* reply);
int doSnmpSysContact(const char* arg, char* reply);
int doSnmpSysLocation(const char* arg, char* reply);

// ---- broker loop (broker.cpp) ----

// Results of processReq.
constexpr int kReqAnswered = 1;
constexpr int kReqCmdFailed = -1;
constexpr int kReqProcFailed = -2;
constexpr int kReqForwarded = 2;

inline constexpr const char* kProcessingFailed = kAnsProcessingFailed;

// Pause after a failed receive of the broker loop.
constexpr int64_t kRecvBackoffMs = 200;

int processReq(const ReqStruct* req, NotifyStruct* reply);
// Forwards the request to the line-card daemon: 2, or -2 when it cannot.
int getModuleInfo(const ReqStruct* req);
// Forgets the line-card daemon's queue key that forwards use, so that the
// next forward looks it up again (its key file may have been made anew).
void forgetForwardKey();
// Handles one received message.
void brokerHandle(const CommMsg* msg);
// Receives and handles messages forever.
[[noreturn]] void brokerLoop();

// ---- start-up (startup.cpp) ----

inline constexpr const char* kServerSource = "server";

// Runs the start-up; returns only when the broker may start, else exits.
void serverStartup(int argc, char** argv);

// ---- clock and watchdog (sysdate.cpp, watchdog_thread.cpp) ----

// Sets the system clock from the RTC, opening dev first when it is -1; 0,
// or the negative handle or failure.
int sys_SetDate();

constexpr int kWatchdogKickMs = 1000;
// The watchdog thread runs while this is not 0; nothing clears it.
extern std::atomic<int> running_watchdog;
// Body of the thread "srvr_wdg".
void* wd_thread(void*);
