// clnt-morv: one craft line interface session, the login shell of an
// operator account. Start-up, the command lists, the prompt loop and its
// dispatcher, the idle time-out and signals, the event thread and the
// release of the registration.
#pragma once

#include <csignal>

#include "clnt/clntcore.h"
#include "msg/defload.h"
#include "msg/msgq.h"
#include "msg/systype.h"

// A row of a command list.
struct CliCmdEntry {
    void (*handler)(char* line);  // null ends a list
    const char* word;
    const char* help;
    const char* hidden;  // "yes" or "no"
    CliCmdEntry* next;   // the list that a chain row leads to
};

constexpr int kInternalRows = 18;
constexpr int kAddonRows = 10;
extern CliCmdEntry internalList[kInternalRows];
extern CliCmdEntry internalList_addon[kAddonRows];

// Session state.
extern int sys_compat;
extern AttrCliTable* arrAttrCli;  // one table per slot, index slot - 1
extern AttrCliTable arrCommonAttrCli;
extern int dev_fd;
extern char modName[32];
extern volatile sig_atomic_t running;
extern int tsd_slotId;
extern UserEntry loginRecord;
extern char promptName[20];

constexpr int kIdleSeconds = 300;

void cliStartup(int argc, char** argv);
void promptLoop();
[[noreturn]] void cliShutdown();

void processCmd(char* line, int slot, UserEntry* login);
int validateSystemType(int handle);

void setupIdleAlarm();
void renewIdleAlarm(int seconds);
void cancelIdleAlarm();
void cliTermination(int sig);
// Handles a signal that arrived while waiting for input; true when the
// session must end.
bool handlePendingSignal();

void startEventThread();
void checkForNotification(const CommMsg* msg);

void doLogout(char* line);
// Releases the registration with the server (once; later calls do
// nothing). False when the release could not be sent.
bool releaseSession();
// Called by the event thread when the server's answer to the release came.
void noteReleaseAnswer();
bool eventThreadRunning();
// Set once the registration is made: every way out releases it.
void sessionRegistered();
// A start-up failure after registering: release, restore, then end.
[[noreturn]] void startupFailed(bool abortProcess);

// The terminal's settings at start, put back on every way out.
void saveTerminal();
void restoreTerminal();
