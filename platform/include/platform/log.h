// System log of every daemon.
//
// On the board the lines go to syslog only. Under a root they also go, one
// line per call, to the log file kLogFile inside the root, so that tests
// and the launcher can read what the programs logged.
#pragma once

#include <syslog.h>

namespace plat {

// The log file, a path of the board under the root.
inline constexpr const char* kLogFile = "/var/log/zelv.log";

// Names the process in its log lines ("server", "lc-morv", ...).
void logOpen(const char* ident);

// One log line at the given syslog priority (LOG_ERR, LOG_WARNING, ...).
void logMsg(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The system's fault line "%s:%d failed, errno %d\n" for a failed call.
void logFault(int priority, const char* func, int line, int err);

// The end of a process on a failure it cannot go on from: the fault line of
// the failed call (with its errno err), then abort.
[[noreturn]] void fatal(const char* func, int line, int err);
// The same with a message of its own and no errno.
[[noreturn]] void fatalx(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The log file under the root ("" on the board).
const char* logFilePath();

}  // namespace plat
