// Module alarm states: the state words of the modules, their level in a
// notification, and the one rule by which a channel's state change becomes
// a notification. Both line-card daemons compare a new state against the
// state they last notified, kept apart from the value cache that requests
// refresh, so that a state first seen by a request is still notified.
#pragma once

#include <cstddef>

// AlarmLevel of a state word, compared exactly ("Normal" and any unknown
// word 0).
int alarmStateLevel(const char* word);

// Whether a channel going from the notified state old to new is notified,
// and with which NotifyKind: 0 when not (a token missing, new holds "NA" or
// nothing changed); else start when old was normal, clear when new is,
// change otherwise.
int alarmChangeKind(const char* oldToken, const char* newToken);

// The last-notified states of one alarm group, one word per channel.
struct AlarmBaseline {
    char text[40];
};
// A baseline back to "Normal Normal Normal Normal".
void alarmBaselineReset(AlarmBaseline& b);
