// clnt-solo: one craft line interface session of the single-unit chassis,
// the login shell of an operator account. One definition table, one
// command table without chaining, no slots, hubs or housekeeping; the
// session machinery (prompt loop, idle time-out, event thread, logout, the
// system type check) is the core's.
#pragma once

#include "clnt/clntcore.h"
#include "clnt/session.h"
#include "msg/defload.h"

namespace solo {

constexpr int kCommandRows = 13;
extern const CliCmdEntry internalList[kCommandRows];

// The unit's definition table, loaded once at start-up.
extern AttrCliTable arrAttrCli;
extern int numParsed;
// Names shown in the banner and the prompt.
extern char bannerName[37];
extern char promptName[21];

// The profile the main hands to the session machinery.
extern const SessionProfile kProfile;

void startup(int argc, char** argv);
[[noreturn]] void shutdown();

// One typed line: a command of internalList, else an attribute of the
// unit's table (slot 0), else "Command (%s) not supported".
void processCmd(char* line, const UserEntry* login);
// The single-unit caller of the forwarding core: every outcome after the
// row is found is printed at once; nothing is copied back. 0 when the first
// word names a row (or there is no word), -1 when none does or the slot or
// login record is unusable ("Command failed" printed then).
int processCmdToServer(char* line, const AttrCli* table, int rows, int slot,
                       const UserEntry* login);

// Every index of one attribute, asked for slot 1 with system word 1.
void sendComposit(const AttrCli* row);
void doInfo(char* line);
void doStatus(char* line);
void doAlarm(char* line);

void printGenericHelp(char* line, int mode);
void doHelp(char* line);
void doHiddenHelp(char* line);

// Each message the event thread receives: replies routed, notifications
// printed as their line.
void checkForNotification(const CommMsg* msg);
// The notification line of a record ("Notification:%s[%d] type=%s level=%s
// value=%s\n"), into out (size bytes).
void formatNotification(const NotifyStruct& n, char* out, size_t size);

}  // namespace solo
