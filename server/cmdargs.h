// What the server's commands share: the argument copy split into words,
// the system-database handle and the reply writer; the reply words are
// those of msg/replies.h.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "msg/replies.h"  // the reply words the commands give

constexpr size_t kCmdArgCopy = 99;  // characters of the argument a handler works on

// The argument cut to 99 characters and split at blanks: leading blanks
// skipped, a run of blanks one separator. No word asks for the current
// value.
struct CmdArgs {
    char copy[kCmdArgCopy + 1];
    char* word[kCmdArgCopy / 2 + 1];
    int count;
};
// With dropLf, a line feed ending the copy is dropped before the split.
void splitCmdArg(const char* arg, CmdArgs& out, bool dropLf = false);
// Drops one line feed that ends the text.
void dropLineFeed(char* text);

// Sets dev with rtcInit while it is -1; false when the handle is negative.
bool ensureDev();

// Writes a reply text (cut to the reply buffer).
void setReply(char* reply, const char* text);

// The database-change notice to the SNMP agent's queue (key 5000), never
// waiting: 0, or the error number of the failed step.
int sendMsgToSnmpd(const char* text, int length);
// Unit tests only: the queue key to use instead of 5000 (the tests share
// the host's queues).
void snmpNoticeKeyForTest(key_t key);
// After a change the agent publishes: the notice; a notice that cannot
// be sent turns the reply into "Failed" (the change stays stored).
void announceChange(char* reply);
