// Request and notification records and the XML texts that carry them
// between processes.
#pragma once

#include <mxml.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

// Request record (also the line-card daemon's answer to a forwarded request).
struct ReqStruct {
    int32_t id;
    char src[31];
    char value[507];
    char attrLabel[31];
    int32_t index;
    int32_t slot;
    int32_t system;
    int32_t level;
};

// Reply and notification record.
struct NotifyStruct {
    int32_t id;
    int32_t alarm;
    char target[31];
    char value[507];
    char attrLabel[31];
    int32_t index;
    int32_t slot;
    int32_t system;
    int32_t level;
};

// Level words of the messages.
enum AlarmLevel : int32_t {
    ALARM_LEVEL_NONE = 0,
    ALARM_LEVEL_LOLO = 1,
    ALARM_LEVEL_LO = 2,
    ALARM_LEVEL_HI = 4,
    ALARM_LEVEL_HIHI = 8,
    ALARM_LEVEL_MJ = 16,
    ALARM_LEVEL_MN = 32,
};

// Notify words.
enum NotifyKind : int32_t {
    NOTIFY_NONE = 0,
    NOTIFY_START = 1,
    NOTIFY_CHANGE = 2,
    NOTIFY_CLEAR = 3,
};

// First notification id of a process; request ids start at 0.
constexpr int32_t kFirstTrapId = 8388608;
// Request ids stay below this bound (8 digits) so that they always parse.
constexpr int32_t kReqIdLimit = 100000000;
// Room of the text buffer: 1013 characters and the terminator.
constexpr int kXmlTextMax = 1013;

// Sets the process's own source name (first 30 characters).
void initCommXml(const char* name);
// The process's own source name ("non-Inited" until initCommXml).
const char* commXmlSource();

// Test support: the source name and both counters as at process start (or
// the counters at the given values).
void commXmlReset(int32_t nextReqId = 0, int32_t nextTrapId = kFirstTrapId);

void initReqStruct(ReqStruct* req);
// With a request: a reply to it. With nullptr: a fresh notification.
void initNotifyStruct(NotifyStruct* n, const ReqStruct* req);

// Format the record into the process's one text buffer and return it; the
// text is valid until the next build in the process. Every byte that an
// XML text cannot carry (a control byte other than tab, line feed and
// carriage return, a byte of an invalid UTF-8 sequence) is sent as "?",
// with one log line, so that every text built can be parsed.
char* createRequestStr(const ReqStruct* req);
char* createResponseStr(const NotifyStruct* n);

// 0, or -1 on any defect (the record holds whatever was read).
int parseRequestStr(const char* text, ReqStruct* req);
int parseResponseStr(const char* text, NotifyStruct* n);

int parseLevelStr(const char* text);
const char* getLevelStr(int value);
int parseNotifyAlarm(const char* text);
const char* getNotifyStr(int value);

// Integer attribute of an element (or the default text when absent); a text
// that is not an integer of at most 8 characters adds 1 to *errors and
// gives 0.
int32_t parseDefInt(mxml_node_t* element, const char* name, const char* defText, int* errors);

// Length of the whole UTF-8 character (shortest form, no surrogate, at most
// U+10FFFF) at the start of text, of which avail bytes may be read; 0 when
// no valid character starts there.
size_t utf8Length(const char* text, size_t avail);
// Copies src into a field of size bytes and terminates it; a text too long
// for it is cut before the character that does not fit whole.
void copyTextField(char* dst, size_t size, const char* src);

// A top node to load a text or file under, released with mxmlDelete. No
// text can close it: a holder that a text closes would leave every node
// after it outside the tree, never released.
mxml_node_t* newLoadHolder();

// The process-wide exclusion around building a text, taking an id and
// sending: a program that does these in several threads holds it from the
// build to the send.
std::recursive_mutex& commMutex();
