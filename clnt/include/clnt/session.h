// The craft session machinery every session build shares: the command
// row, the build's profile (its command table, prompt, line dispatcher and
// notification line), the prompt loop, the idle time-out and signals, the
// event thread, logout and the release of the registration on every way
// out, the system type check, the login record, the registration and the
// banner.
#pragma once

#include <pthread.h>

#include <csignal>

#include "clnt/clntcore.h"
#include "msg/commxml.h"
#include "msg/msgq.h"

// A row of a command list.
struct CliCmdEntry {
    void (*handler)(char* line);  // null ends a list (or is a chain row)
    const char* word;
    const char* help;
    const char* hidden;  // "yes" or "no"
    CliCmdEntry* next;   // the list that a chain row leads to
};

// Help texts of the commands both builds list under the same word.
inline constexpr const char* kHelpCommandHelp =
    "\tPrints the supported commands if no arguments are provided.\n\t use \"help <command>\" "
    "for command specific help message";
inline constexpr const char* kUserPasswordHelp =
    "\tManage the user and password.\n\tUserPassword [add/del/password/FactoryReset] [username "
    "permissmion]\n\tadd/del:add or delete user.\n\tpassword:change "
    "password.\n\tpermission:rwa,rw,r(default)\n\tFactoryReset:remove all user, reset admin "
    "password.\n";

// What a session build gives the shared machinery. Filled by each main
// before the session starts; read-only afterwards.
struct SessionProfile {
    const CliCmdEntry* commands;  // the build's command table
    int commandRows;              // its rows (a null handler ends it sooner)
    // Prints the prompt (no line end).
    void (*printPrompt)();
    // Runs one typed line (at most 159 characters, 160-byte buffer).
    void (*processLine)(char* line);
    // Each message the event thread receives (the build's notification
    // line; replies go through routeReply).
    void (*onMessage)(const CommMsg* msg);
};
void setSessionProfile(const SessionProfile* profile);
const SessionProfile* sessionProfile();

// The first row of a command list whose word is word (any case), walking
// at most rows rows of the first list; a row with a null handler ends a
// list, or leads on to the list it names. Null when none.
const CliCmdEntry* findCommandRow(const CliCmdEntry* list, int rows, const char* word);

// ---- session state --------------------------------------------------------
constexpr int kIdleSeconds = 300;
// The registration name "clnt<pid>".
extern char modName[32];
// The prompt loop runs while this is non-zero; logout clears it.
extern volatile sig_atomic_t running;

// Until logout, the end of input, a hang-up or the idle time-out.
void promptLoop();

// ---- idle time-out and signals (idle.cpp) ---------------------------------
void setupIdleAlarm();
void renewIdleAlarm(int seconds);
void cancelIdleAlarm();
void cliTermination(int sig);
// Handles a signal that arrived while waiting for input; true when the
// session must end.
bool handlePendingSignal();
// Starts a thread with the session's signals blocked, so that they reach
// the prompt thread only. False when it cannot be started.
bool startSessionThread(void* (*body)(void*), pthread_t* out);

// ---- the event thread (events.cpp) ----------------------------------------
// Starts the event thread, which hands every received message to the
// profile's onMessage; a thread that cannot start ends the session
// (released, aborted).
void startEventThread();
bool eventThreadRunning();
// A message that is not a notification: the answer to the release goes to
// the logout, any other reply to the response table. True when handled
// (false for a notification).
bool routeReply(const CommMsg* msg);
// A notification parsed, its label and value made safe for the terminal;
// false when the text is no notification record.
bool parseNotification(const CommMsg* msg, NotifyStruct* n);
// The words of a notification's kind and level ("" for any other value).
const char* notifyKindWord(int kind);
const char* notifyLevelWord(int level);
// A text as it may reach the terminal: control bytes shown as "?".
void terminalSafe(char* text);
// A reply as it may reach the terminal: its lines and tabs kept (the
// server's multi-line answers), every other control byte shown as "?".
void replySafe(char* text);
// Prints a reply with puts, as replySafe shows it.
void putsSafe(const char* text);

// ---- the end of a session (logout.cpp) -------------------------------------
void doLogout(char* line);
// Releases the registration with the server (once; later calls do
// nothing). False when the release could not be sent.
bool releaseSession();
// Called when the server's answer to the release came.
void noteReleaseAnswer();
// Set once the registration is made: every way out releases it.
void sessionRegistered();
// A start-up failure after registering: release, restore, then end
// (abort, or exit with -1).
[[noreturn]] void startupFailed(bool abortProcess);
// The same, with the exit status.
[[noreturn]] void startupExit(int status);
// The common part of the end of a session: released, the own queue
// emptied, the terminal's settings put back.
void sessionEnd();
// The terminal's settings at start, put back on every way out.
void saveTerminal();
void restoreTerminal();

// ---- start-up pieces (sessionstart.cpp) ------------------------------------
// 0, or -1 when the stored system type cannot be read or does not fit the
// program behind /bin/Zelv/clnt (the message printed).
int validateSystemType(int handle);
// The login record of the process's user: its name (at most 20
// characters) and the permission of its row of the user table, read-only
// (4) when it has none. -1 when the process's user has no account.
int sessionLogin(const SysInfo* users, UserEntry* login);
// Before each command: the login record takes the right its row of the
// user table has now (read-only while the table cannot be read). False
// when a login that had a row has lost its account (the row, or the
// process's user as that name): the session must end.
bool sessionAccountHolds(UserEntry* login);
// The banner with the vendor name.
void printBanner(const char* vendor);
// Names the session after its process (modName "clnt<pid>") and registers
// it, waiting a few seconds at most; on failure tells the terminal why, puts
// the terminal back and exits with -1. Then Ctrl-C and Ctrl-\ at the
// terminal are ignored for the rest of the session.
void registerSession();
