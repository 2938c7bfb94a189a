// The web server of the multi-slot chassis (http-morv): its program-wide
// state and the functions of its roles. One file per role:
//   main.cpp      start-up             init.cpp      registration, first pages, stop
//   pagelock.cpp  the 13 page locks    slotmon.cpp   slot monitor, slot tables
//   form.cpp      post fields          reqserver.cpp port 4000 request loop
//   cmdpost.cpp   command posts        cmdfwd.cpp    command forwarding
//   webuser.cpp   user check           events.cpp    receive thread
//   pages.cpp     page writer table    htmltext.cpp  HTML cuts (html_escape.cpp: escaping)
//   pagefiles.cpp publishing of page files
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "clnt/clntcore.h"
#include "device/sysdb.h"
#include "form_limits.h"
#include "html_escape.h"
#include "msg/defload.h"
#include "msg/systype.h"

// ---- program-wide state ----------------------------------------------------

extern SysInfo http_sysinfo;
extern AttrCliTable arrCommonAttrCli;
extern AttrCliTable* arrAttrCli;  // slot n at index n - 1
extern SysTypeConf http_sysTypeConf;
extern uint32_t system_compat;
extern std::atomic<int> dev_fd;
extern std::atomic<int> process_running;
// Alarm mask of each slot (index n - 1): bit 0 minor, bit 1 major, -1 no mask.
extern std::atomic<int32_t>* slotAlarmState;

// Common definition file, and the folder of the card definition files.
inline constexpr const char* kHttpCommonDef = "/bin/Zelv/def/ZelVanta.xml";
inline constexpr const char* kHttpCommonDefTarget = "Morvessa.xml";
inline constexpr const char* kHttpDefDir = "/bin/Zelv/def";
inline constexpr const char* kHttpRegName = "http";

// The readers-writer guard of each slot's attribute table and entry of
// http_sysinfo: readers (command forwarding, page writers) hold it shared
// while they copy them; the slot monitor changes them, and a writer that
// finds the slot empty empties its table, only while holding it exclusively.
std::shared_mutex& slotTableGuard(int slot);

// ---- start-up and stop (init.cpp) -------------------------------------------

int http_GenericInit(SysInfo* info, AttrCliTable* common, UserEntry* user);
void http_serverUnreg(int sig);
// Sends the release of the registration "http" to the server; 0 or -1.
int http_unregister();

// ---- page locks (pagelock.cpp) ----------------------------------------------

constexpr int kPageLocks = 13;
constexpr int64_t kPageLockWaitMs = 15000;
enum PageLockId : int {
    LOCK_GATEWAY = 0,
    LOCK_GATEWAY_CONTENTS = 1,
    LOCK_SYS_COMMAND = 2,
    LOCK_SYS_STATUS_ALARM = 3,
    LOCK_SYS_STATUS_ALARM_CONTENTS = 4,
    LOCK_SLOT = 5,
    LOCK_SLOT_CONTENTS = 6,
    LOCK_VORN = 7,
    LOCK_VORN_CONTENTS = 8,
    LOCK_VORN_SLOT = 9,
    LOCK_VORN_SLOT_CONTENTS = 10,
};
// Sets every lock free; 0, or -1 when already set up.
int http_initPageLocks();
// Takes lock i within 15 s of the steady clock; 0, or -1 on a time-out, an
// index out of range, or when the calling thread already holds lock i or a
// higher-numbered one (a writer takes only higher-numbered locks).
int http_pageLockTake(int i);
// Gives lock i back; 0, or -1 when the calling thread does not hold it.
int http_pageLockGive(int i);
// 1 when the calling thread holds lock i.
int http_pageLockHeld(int i);
// Number of threads waiting for lock i.
int http_pageLockWaiting(int i);

// ---- slot monitor (slotmon.cpp) ----------------------------------------------

void* http_slotMonitorThread(void* arg);
// Marks every slot as not yet seen (card type 255), then starts the slot
// monitor: the entries it reads are written before it runs.
void http_startSlotMonitor();
// A copy of the slot's entry of http_sysinfo, taken under the slot's
// shared guard: the slot monitor changes the entries while the request
// loop and the refresh threads read them.
SysSlotEntry http_slotEntry(int slot);
// The card type of that copy.
uint32_t http_slotCardType(int slot);
// The slot page writer's word on the page it just wrote for a card of the
// type: whether an identity row read as not given (NA). A page with such a
// row is due again; a whole one of the same card type ends that.
void http_noteSlotPageIdentity(int slot, uint32_t type, bool notGiven);
// Whether the slot's page was last written for a card of the type with an
// identity row NA, so that the monitor writes it again on its next scan.
bool http_slotPageDue(int slot, uint32_t type);
// One scan of every slot with the given scan number (the thread's step).
void http_slotMonitorScan(int scan);

// ---- post fields (form.cpp) ---------------------------------------------------

constexpr int kPostMax = 200;  // one read of the connection
constexpr int kUserNameMax = 20;

// Decodes the escapes of a text (see form.cpp); returns out, or nullptr
// for a null input or a size below 1. out holds at least size bytes.
char* str_convert(const char* in, int size, char* out);
// Finds the field `name` in a posted text; name and value buffers of at
// least 56 and 100 bytes. 0, or -1 when absent, malformed or too long.
int accquire_token_name_value(const char* text, const char* name, char* nameOut, char* valueOut);

// A number field: an optional '-' and the decimal digits at its start, 0
// when there are none; held far below the range of int.
int http_numberOf(const std::string& text);

// ---- user check (webuser.cpp; getUserLogin of the command core) ---------------

// Reads the user rows of the database into fresh (cleared first) and then
// into info's rows; 0 or -1.
int http_reloadUsers(SysInfo* info, SysInfo* fresh);
// Re-reads the user rows into info and looks name up; fills user and
// returns 0, or -1 when the name is no account of the user table.
int http_checkUser(SysInfo* info, const char* name, UserEntry* user);

// ---- request server (reqserver.cpp, cmdpost.cpp, events.cpp) ----------------

struct HttpThreadArg {
    AttrCliTable* table;
    UserEntry user;
};

// The request port 127.0.0.1:4000, bound and listening (the process ends
// when it cannot be: the port is held); before the ready line, so that a
// web server without its port is never taken as serving.
int http_listenRequests();
// The request loop on that listener.
void httpThread(AttrCliTable* table, int listenFd);
// Page-refresh threads that a post started and that still run.
int http_refreshThreads();
// Serves one posted text; false when the connection is to be closed
// without a reply, else the reply text (at most 199 characters).
bool http_serveRequest(const char* post, AttrCliTable* table, std::string* reply);
void* http_EventThread(void* arg);
void* http_slotThread(void* arg);
void* http_loginThread(void* arg);

// Command posts ("system-command", "slot-command"); false: close, no reply.
struct PostFields;
struct CommandPost {
    int slot = 0;
    int index = 0;
    std::string label;   // first 49 characters of command-name
    std::string line;    // the command line to forward
    std::string cvalue;  // the value a setting must show afterwards
};
// The command of a post; false when a required field is missing.
bool http_parseCommand(const PostFields& post, CommandPost* c);
bool http_serveCommand(const PostFields& post, AttrCliTable* table, UserEntry* user,
                       std::string* reply);
int http_waitSlotValue(char* line, const char* expected, int slot, int tries, UserEntry* user);

// ---- command forwarding (cmdfwd.cpp) -------------------------------------------

constexpr int kLineMax = 200;  // line buffers of the forwarding
int processCmdToServer(char* line, const AttrCli* rows, int count, int slot, UserEntry* user);
// A command of the slot's card, checked against a copy of its table: no
// guard is held across the round trip to the server.
int http_processSlotCmd(char* line, SysInfo* info, int slot, UserEntry* user);

// ---- HTML text (htmltext.cpp) ----------------------------------------------------

// text cut to at most max characters, never inside an entity.
std::string htmlCut(const std::string& text, size_t max);

// ---- page files (pagefiles.cpp) ---------------------------------------------------

inline constexpr const char* kWebRoot = "/var/www/html";
std::string http_slotWorkPage(int slot);
std::string http_slotPage(int slot);
std::string http_vornWorkPage(int hub);
std::string http_vornPage(int hub);
bool http_fileExists(const std::string& boardPath);
// Replaces `to` by `from` (both board paths); 0 or -1.
int http_movePage(const std::string& from, const std::string& to);
// Copies `from` over `to` through a temporary file, keeping mode; 0 or -1.
int http_copyPage(const std::string& from, const std::string& to);
// Writes a contents page (writer, number n, user) and publishes its work
// copy over the shown page, moved, or copied when keepWork: both under the
// page's lock, so that the page published is the one just written. The
// writer's result; -1 also when the lock was not had.
int http_writePublished(int lock, int (*write)(SysInfo*, int, UserEntry*), int n, UserEntry* user,
                        const std::string& work, const std::string& shown, bool keepWork);

// ---- page writers (pages.cpp) ------------------------------------------------------

// Each writer returns 0 when it wrote its page and -1 when it failed; a
// writer of a later build stage is null here and nothing is written.
struct HttpPageWriters {
    int (*gateway)(AttrCliTable* table, int count, UserEntry* user);
    int (*gatewayContents)(AttrCliTable* table, int count, UserEntry* user);
    int (*sysCommand)(AttrCliTable* table, int count, UserEntry* user);
    int (*statusAlarm)(AttrCliTable* table, int count, int status, UserEntry* user);
    int (*statusAlarmContents)(AttrCliTable* table, int count, int status, UserEntry* user);
    int (*slot)(SysInfo* info, int slot, UserEntry* user);
    int (*slotContents)(SysInfo* info, int slot, UserEntry* user);
    int (*vornContents)(SysInfo* info, int hub, UserEntry* user);
    int (*vornSlotContents)(int slot, int hub, int hubSlot, UserEntry* user);
    void (*vornInit)();
    int32_t (*evalSlotAlarm)(int slot);
    int (*shmStoreValue)(const char* label, int slot, int index, const char* value);
    int (*shmTouchSlot)(int slot);
    void (*clearCardCache)(int slot);
};
HttpPageWriters& http_pages();

// Runs a writer when it exists; -1 when it is absent or failed.
template <typename F, typename... A>
int http_runWriter(F* writer, A... args) {
    return writer ? writer(args...) : -1;
}
