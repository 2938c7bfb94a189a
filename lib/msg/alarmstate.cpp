// Module alarm states: level words and the notification rule.
#include "msg/alarmstate.h"

#include <cstring>

#include "msg/commxml.h"
#include "msg/replies.h"

namespace {

// Maps alarm words to levels by exact match and picks the notification for a change from an old to
// a new token. No state is kept here; the baseline belongs to the caller.
struct StateLevel {
    const char* word;
    int level;
};

constexpr StateLevel kLevels[] = {
    {"Normal", ALARM_LEVEL_NONE}, {"MajorLoLo", ALARM_LEVEL_LOLO}, {"MinorLo", ALARM_LEVEL_LO},
    {"MinorHi", ALARM_LEVEL_HI},  {"MajorHiHi", ALARM_LEVEL_HIHI}, {"Major", ALARM_LEVEL_MJ},
    {"Minor", ALARM_LEVEL_MN},
};

}  // namespace

int alarmStateLevel(const char* word) {
    if (!word) return ALARM_LEVEL_NONE;
    // Whole words are compared, so MajorLoLo is not taken for Major.
    for (const StateLevel& s : kLevels)
        if (std::strcmp(s.word, word) == 0) return s.level;
    return ALARM_LEVEL_NONE;
}

int alarmChangeKind(const char* oldToken, const char* newToken) {
    if (!oldToken || !newToken) return NOTIFY_NONE;
    // Tested first, so an unavailable answer neither starts nor clears an alarm. After that Normal
    // to MinorHi starts, MinorHi to Normal clears, and MinorHi to MajorHiHi is a change.
    if (std::strstr(newToken, kAnsNA) || std::strcmp(oldToken, newToken) == 0) return NOTIFY_NONE;
    if (std::strstr(oldToken, "Normal")) return NOTIFY_START;
    if (std::strstr(newToken, "Normal")) return NOTIFY_CLEAR;
    return NOTIFY_CHANGE;
}

void alarmBaselineReset(AlarmBaseline& b) {
    std::memset(b.text, 0, sizeof b.text);
    std::strcpy(b.text, "Normal Normal Normal Normal");
}
